"""Group Policy under Wine: each policy's value is written where the ADMX
template says (its key, value name and type, in the computer's or the user's
hive, as the Group Policy client writes it), and the program's behaviour
changes as the template's text promises."""

import json
import xml.etree.ElementTree as ET

import pytest

from conftest import ROOT
from netsim import netsim_base, netwine, store_credential  # noqa: F401 (fixtures)

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
ADMX = ROOT / "policy" / "norvex.admx"
SHARE = "\\\\fileserver\\projects"
USER = "CORP\\jdoe"
HIVES = {"machine": "HKLM", "user": "HKCU"}


def template_values():
    """{policy name: (key, value name, registry type)} as the ADMX writes them."""
    values = {}
    for policy in ET.parse(ADMX).getroot().iterfind("p:policies/p:policy", NS):
        key = policy.get("key")
        if policy.get("valueName"):  # an on/off policy: its enabled value
            assert policy.find("p:enabledValue/p:decimal", NS) is not None
            values[policy.get("name")] = (key, policy.get("valueName"), "REG_DWORD")
        for element in policy.find("p:elements", NS) if policy.find("p:elements", NS) is not None else []:
            tag = element.tag.split("}")[1]
            kind = {"decimal": "REG_DWORD",
                    "text": "REG_EXPAND_SZ" if element.get("expandable") == "true" else "REG_SZ"}[tag]
            values[policy.get("name")] = (element.get("key", key), element.get("valueName"), kind)
    return values


VALUES = template_values()


def set_policy(wine, scope, name, data):
    key, value, kind = VALUES[name]
    r = wine.run("reg", "add", f"{HIVES[scope]}\\{key}", "/v", value, "/t", kind, "/d", str(data), "/f")
    assert r.status == 0, r.err


def error_report(message):
    return f"[ERROR] {message}\n\nFor help, run: norvex --help\n"


def test_the_template_names_the_three_policies():
    assert VALUES == {
        "ProfilePath": ("SOFTWARE\\Policies\\Norvex", "ProfilePath", "REG_EXPAND_SZ"),
        "MaxRetries": ("SOFTWARE\\Policies\\Norvex", "MaxRetries", "REG_DWORD"),
        "DisablePasswordPrompt": ("SOFTWARE\\Policies\\Norvex", "DisablePasswordPrompt", "REG_DWORD"),
    }


def test_profile_path_is_applied_with_its_variables_expanded(netwine):
    (netwine.work / "drives.json").write_text(json.dumps(
        {"version": 1, "drives": [{"drive": "P:", "path": SHARE}]}), encoding="utf-8")
    netwine.env["NORVEX_PROFILES"] = "Z:" + str(netwine.work).replace("/", "\\")
    set_policy(netwine, "user", "ProfilePath", "%NORVEX_PROFILES%\\drives.json")

    r = netwine.norvex("apply", "--quiet")

    assert (r.status, r.out, r.err) == (0, "", "")
    assert netwine.net.connections() == [{"local": "P:", "remote": SHARE, "user": "null"}]
    # doctor says which profile is in effect, and from where.
    doctor = json.loads(netwine.norvex("doctor", "--json").out)
    messages = [f["message"] for f in doctor["findings"] if f["check"] == "group_policy"]
    assert messages == [
        "Group Policy sets the drive profile (ProfilePath, user policy, HKEY_CURRENT_USER\\SOFTWARE\\Policies\\"
        "Norvex): " + netwine.env["NORVEX_PROFILES"] + "\\drives.json; norvex apply without a profile applies it."]


def test_max_retries_of_the_machine_wins_over_the_users(netwine):
    store_credential(netwine, USER + ".Norvex___fileserver_projects_CORP_jdoe", USER, "pw")
    netwine.net.script(53)
    set_policy(netwine, "user", "MaxRetries", 4)
    set_policy(netwine, "machine", "MaxRetries", 2)

    r = netwine.norvex("map", "-d", "Z:", "-u", USER, "-r", SHARE)

    assert r.status == 1
    assert len(netwine.net.calls()) == 2
    assert "Failed to map network share after 2 attempts" in r.err


def test_disable_password_prompt_refuses_apply_prompt(netwine):
    (netwine.work / "drives.json").write_text(json.dumps(
        {"version": 1, "drives": [{"drive": "P:", "path": SHARE, "user": USER}]}), encoding="utf-8")
    profile = "Z:" + str(netwine.work / "drives.json").replace("/", "\\")
    set_policy(netwine, "machine", "DisablePasswordPrompt", 1)

    r = netwine.norvex("apply", profile, "--prompt")

    assert r.status == 1
    assert r.err == error_report(
        "--prompt is turned off by Group Policy (\"Do not ask for passwords in norvex apply\", DisablePasswordPrompt "
        "in HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Norvex): store the passwords with norvex store instead")
    assert netwine.net.calls() == []
