"""The Group Policy templates: well-formed, every string and presentation the
ADMX names is defined in the ADML, the references resolve, and each policy
writes what the program reads (key, value name, type)."""
import re
import xml.etree.ElementTree as ET

from conftest import ROOT

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
ADMX = ET.parse(ROOT / "policy" / "norvex.admx").getroot()
ADML = ET.parse(ROOT / "policy" / "en-US" / "norvex.adml").getroot()
KEY = "SOFTWARE\\Policies\\Norvex"


def references(kind):
    """Every $(kind.id) the ADMX uses."""
    found = set()
    for element in ADMX.iter():
        for value in element.attrib.values():
            found |= set(re.findall(r"\$\(" + kind + r"\.([^)]+)\)", value))
    return found


def test_every_string_and_presentation_the_admx_names_is_in_the_adml():
    strings = {s.get("id") for s in ADML.iterfind("p:resources/p:stringTable/p:string", NS)}
    presentations = {p.get("id"): p for p in ADML.iterfind("p:resources/p:presentationTable/p:presentation", NS)}
    assert references("string") and references("string") <= strings, references("string") - strings
    assert references("presentation") <= set(presentations), references("presentation") - set(presentations)
    assert all(s.text and s.text.strip() for s in ADML.iterfind("p:resources/p:stringTable/p:string", NS))
    # Each presentation shows exactly the elements of the policy that names it.
    for policy in ADMX.iterfind("p:policies/p:policy", NS):
        elements = {e.get("id") for e in policy.findall("p:elements/*", NS)}
        reference = re.fullmatch(r"\$\(presentation\.([^)]+)\)", policy.get("presentation", ""))
        shown = {c.get("refId") for c in presentations[reference.group(1)]} if reference else set()
        assert shown == elements, policy.get("name")


def test_categories_and_supported_on_resolve():
    prefix = ADMX.find("p:policyNamespaces/p:target", NS).get("prefix")
    categories = {c.get("name") for c in ADMX.iterfind("p:categories/p:category", NS)}
    supported = {d.get("name") for d in ADMX.iterfind("p:supportedOn/p:definitions/p:definition", NS)}
    local = lambda ref: ref[len(prefix) + 1:] if ref.startswith(prefix + ":") else ref
    for policy in ADMX.iterfind("p:policies/p:policy", NS):
        assert local(policy.find("p:parentCategory", NS).get("ref")) in categories
        assert local(policy.find("p:supportedOn", NS).get("ref")) in supported
    # No namespace is used but the template's own (Intune imports it alone).
    assert ADMX.find("p:policyNamespaces/p:using", NS) is None


def test_each_policy_writes_what_the_program_reads():
    written = {}
    for policy in ADMX.iterfind("p:policies/p:policy", NS):
        assert policy.get("class") == "Both", policy.get("name")  # computer and user
        assert policy.get("key") == KEY
        if policy.get("valueName"):
            assert policy.find("p:enabledValue/p:decimal", NS).get("value") == "1"
            assert policy.find("p:disabledValue/p:decimal", NS).get("value") == "0"
            written[policy.get("name")] = (policy.get("valueName"), "REG_DWORD")
        for element in policy.findall("p:elements/*", NS):
            assert element.get("key") in (None, KEY)
            kind = element.tag.split("}")[1]
            written[policy.get("name")] = (element.get("valueName"), {
                "decimal": "REG_DWORD", "text": "REG_EXPAND_SZ" if element.get("expandable") == "true" else "REG_SZ",
            }[kind])
            if kind == "decimal":
                # The range the program accepts (src/policy/group_policy.h).
                assert (element.get("minValue"), element.get("maxValue")) == ("1", "1000")
    assert written == {
        "ProfilePath": ("ProfilePath", "REG_EXPAND_SZ"),
        "MaxRetries": ("MaxRetries", "REG_DWORD"),
        "DisablePasswordPrompt": ("DisablePasswordPrompt", "REG_DWORD"),
    }
