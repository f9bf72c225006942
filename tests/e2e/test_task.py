"""norvex task under Wine: the Task Scheduler document, read back as XML the way
Task Scheduler reads it (Task Scheduler itself does not run under Wine). Each
element holds what the task needs, and names with characters XML escapes come
back exactly."""

import os
import shutil
import xml.etree.ElementTree as ET

from conftest import BIN

NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def text(root, path):
    element = root.find(path, NS)
    assert element is not None, path
    return element.text


def check_task(root, exe, arguments):
    assert root.tag == "{%s}Task" % NS["t"] and root.get("version") == "1.2"
    user = text(root, "t:Principals/t:Principal/t:UserId")
    assert user.lower().endswith("\\" + (os.environ.get("USER") or "root").lower()), user
    assert text(root, "t:Principals/t:Principal/t:LogonType") == "InteractiveToken"
    assert text(root, "t:Principals/t:Principal/t:RunLevel") == "LeastPrivilege"
    assert root.find(".//t:Password", NS) is None
    triggers = root.find("t:Triggers", NS)
    assert [t.tag.split("}")[1] for t in triggers] == ["LogonTrigger", "EventTrigger", "SessionStateChangeTrigger"]
    assert text(triggers, "t:LogonTrigger/t:UserId") == user
    assert text(triggers, "t:SessionStateChangeTrigger/t:UserId") == user
    assert text(triggers, "t:SessionStateChangeTrigger/t:StateChange") == "SessionUnlock"
    assert text(triggers, "t:EventTrigger/t:Delay") == "PT10S"
    query = ET.fromstring(text(triggers, "t:EventTrigger/t:Subscription"))  # a document of its own
    select = query.find("Query/Select")
    assert select.get("Path") == "Microsoft-Windows-NetworkProfile/Operational"
    assert "EventID=10000" in select.text and "@Name='Microsoft-Windows-NetworkProfile'" in select.text
    settings = root.find("t:Settings", NS)
    assert text(settings, "t:MultipleInstancesPolicy") == "IgnoreNew"
    assert text(settings, "t:DisallowStartIfOnBatteries") == "false"
    assert text(settings, "t:StopIfGoingOnBatteries") == "false"
    assert text(settings, "t:ExecutionTimeLimit") == "PT10M"
    assert text(root, "t:Actions/t:Exec/t:Command") == exe
    assert text(root, "t:Actions/t:Exec/t:Arguments") == arguments


def test_the_task_runs_this_exe_as_this_user_with_names_xml_escapes(wine):
    folder = wine.work / "R&D's tools"
    folder.mkdir()
    shutil.copy(BIN / "norvex.exe", folder / "norvex.exe")
    exe = folder / "norvex.exe"

    r = wine.run(exe, "task", "reconnect")
    assert (r.status, r.err) == (0, "")
    assert r.out.startswith('<?xml version="1.0"?>\n<Task ')  # no banner: the output is the document
    check_task(ET.fromstring(r.out_bytes), windows_path(exe), "reconnect --quiet")

    profile = r"\\corp\net logon\R&D <drives>.json"
    r = wine.run(exe, "task", "apply", profile)
    assert (r.status, r.err) == (0, "")
    check_task(ET.fromstring(r.out_bytes), windows_path(exe), f'apply "{profile}" --quiet')


def test_output_is_utf16_as_its_declaration_says(wine):
    target = wine.work / "apply.xml"
    r = wine.norvex("task", "apply", "--output", windows_path(target))
    assert (r.status, r.err) == (0, "")
    assert r.out == (f"[SUCCESS] Task written to {windows_path(target)}\n"
                      "  Register it (as this user, no elevation needed): schtasks /Create /TN \"Norvex apply\" "
                      f"/XML {windows_path(target)}\n")
    data = target.read_bytes()
    assert data.startswith(b"\xff\xfe" + '<?xml version="1.0" encoding="UTF-16"?>'.encode("utf-16-le"))
    check_task(ET.fromstring(data), windows_path(BIN / "norvex.exe"), "apply --quiet")


def test_a_profile_the_task_could_not_find_is_refused(wine):
    r = wine.norvex("task", "apply", "drives.json")
    assert r.status == 1 and r.out == ""
    assert r.err.startswith("[ERROR] The drive profile 'drives.json' is not a full path")
