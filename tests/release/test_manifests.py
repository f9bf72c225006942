"""The package manifests against their formats' required fields, and against
the zip they describe."""
import hashlib
import json
import re
import zipfile

import pytest

import release

yaml = pytest.importorskip("yaml")

# winget manifest schema 1.6.0: PackageIdentifier pattern and required fields per file.
PACKAGE_ID = re.compile(r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$')
WINGET_REQUIRED = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"},
}
SCOOP_REQUIRED = {"version", "description", "homepage", "license", "url", "hash", "bin"}


def the_zip(dist):
    zips = list(dist.glob("norvex-*-windows-x64.zip"))
    assert len(zips) == 1, zips
    z = zips[0]
    version = z.name[len("norvex-"):-len("-windows-x64.zip")]
    return z, version, hashlib.sha256(z.read_bytes()).hexdigest()


def winget_files(dist):
    docs = {}
    for path in sorted((dist / "winget").glob("*.yaml")):
        doc = yaml.safe_load(path.read_text())
        docs[doc["ManifestType"]] = (path.name, doc)
    return docs


def the_msi(dist):
    (msi,) = dist.glob("norvex-*-windows-x64.msi")
    return msi, hashlib.sha256(msi.read_bytes()).hexdigest()


def test_sha256sums_lists_the_zip_and_the_msi(dist):
    z, _, sha = the_zip(dist)
    msi, msi_sha = the_msi(dist)
    lines = (dist / "SHA256SUMS").read_text().splitlines()
    assert lines[:2] == [f"{sha}  {z.name}", f"{msi_sha}  {msi.name}"]
    for line in lines[2:]:  # the templates of a real release, by their paths
        digest, name = line.split("  ")
        assert digest == hashlib.sha256((dist / name).read_bytes()).hexdigest()


def test_winget_set_has_required_fields_version_and_hash(dist):
    z, version, sha = the_zip(dist)
    docs = winget_files(dist)
    assert set(docs) == set(WINGET_REQUIRED)
    ident = docs["version"][1]["PackageIdentifier"]
    assert PACKAGE_ID.match(ident)
    for kind, (name, doc) in docs.items():
        assert WINGET_REQUIRED[kind] <= set(doc), (name, WINGET_REQUIRED[kind] - set(doc))
        assert doc["PackageIdentifier"] == ident
        assert doc["PackageVersion"] == version  # a string, equal to the zip's
        assert doc["ManifestVersion"] == "1.6.0"
        expected_name = f"{ident}.yaml" if kind == "version" else \
            f"{ident}.installer.yaml" if kind == "installer" else f"{ident}.locale.{doc['PackageLocale']}.yaml"
        assert name == expected_name
    assert docs["defaultLocale"][1]["PackageLocale"] == docs["version"][1]["DefaultLocale"]

    installer = docs["installer"][1]
    entry, msi_entry = installer["Installers"]
    assert entry["Architecture"] == "x64"
    assert entry["InstallerUrl"].startswith("https://") and entry["InstallerUrl"].endswith("/" + z.name)
    assert "//" not in entry["InstallerUrl"][len("https://"):]
    assert entry["InstallerSha256"].lower() == sha
    assert entry.get("InstallerType", installer.get("InstallerType")) == "zip"
    assert entry.get("NestedInstallerType", installer.get("NestedInstallerType")) == "portable"
    nested = entry.get("NestedInstallerFiles", installer.get("NestedInstallerFiles"))
    assert nested == [{"RelativeFilePath": "norvex.exe", "PortableCommandAlias": "norvex"}]
    assert "norvex.exe" in zipfile.ZipFile(z).namelist()

    # The MSI, a second installer: per machine, with the product code of its version.
    msi, msi_sha = the_msi(dist)
    assert msi.name == z.name[:-len(".zip")] + ".msi"
    assert msi_entry["Architecture"] == "x64"
    assert msi_entry["InstallerType"] == "msi"
    assert msi_entry["Scope"] == "machine"
    assert msi_entry["InstallerUrl"] == entry["InstallerUrl"][:-len(z.name)] + msi.name
    assert msi_entry["InstallerSha256"].lower() == msi_sha
    assert msi_entry["ProductCode"] == "{" + release.msi_product_code(version) + "}"
    assert "NestedInstallerType" not in msi_entry and "NestedInstallerType" not in installer


def test_scoop_manifest_has_required_fields_version_and_hash(dist):
    z, version, sha = the_zip(dist)
    manifest = json.loads((dist / "norvex.json").read_text())
    assert SCOOP_REQUIRED <= set(manifest), SCOOP_REQUIRED - set(manifest)
    assert manifest["version"] == version
    assert manifest["hash"] == sha
    assert manifest["url"].endswith("/" + z.name)
    assert manifest["bin"] == "norvex.exe"
    assert manifest["bin"] in zipfile.ZipFile(z).namelist()
