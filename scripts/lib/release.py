"""The steps of scripts/release that are easier in Python than in the shell:
checking the built exe, writing the zip the same way on every machine, the
checksum list and the winget and Scoop manifests.

Run with the system interpreter (python3-pefile is a Debian package):
  release.py check-exe EXE VERSION [FORBIDDEN_TEXT...]
  release.py zip OUT EPOCH NAME=PATH...
  release.py sums OUT FILE...
  release.py manifests DIST ZIP VERSION BASE_URL HOMEPAGE
"""
import hashlib
import json
import re
import sys
import time
import zipfile
from pathlib import Path

PACKAGE_ID = "Norvex.NetworkDriveMapper"
PACKAGE_NAME = "Norvex Network Drive Mapper"
PUBLISHER = "The Norvex authors"
LICENSE = "MIT"
DESCRIPTION = "Maps network shares to drive letters with passwords kept in Windows Credential Manager"
WINGET_MANIFEST_VERSION = "1.6.0"

# DLLs every Windows installation has. Anything else (a MinGW runtime such as
# libstdc++-6.dll or libwinpthread-1.dll) would have to ship beside the exe.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "gdi32.dll",
    "kernel32.dll", "kernelbase.dll", "mpr.dll", "msvcrt.dll", "netapi32.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "secur32.dll", "shell32.dll", "shlwapi.dll",
    "ucrtbase.dll", "user32.dll", "userenv.dll", "uuid.dll", "version.dll", "ws2_32.dll",
}

RT_MANIFEST = 24


class ReleaseError(Exception):
    pass


def sha256_of(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def zip_name(version):
    return f"norvex-{version}-windows-x64.zip"


# ---------------------------------------------------------------- the exe

def _version_text(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def exe_problems(exe, version, forbidden=()):
    """Everything wrong with the exe as a release, as lines of text."""
    import pefile

    data = Path(exe).read_bytes()
    pe = pefile.PE(data=data)
    problems = []

    if pe.FILE_HEADER.TimeDateStamp != 0:
        problems.append(f"the PE header carries a time stamp ({pe.FILE_HEADER.TimeDateStamp:#x})")
    # GNU ld gives debug sections long names, kept in the symbol table ("/4").
    debug = [s.Name.rstrip(b"\0").decode() for s in pe.sections if s.Name.startswith((b".debug", b"/"))]
    if debug or pe.FILE_HEADER.PointerToSymbolTable:
        problems.append(f"not stripped: symbol table or debug sections ({', '.join(debug) or 'symbols'})")

    imported = [e.dll.decode() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    imported += [e.dll.decode() for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    foreign = [d for d in imported
               if d.lower() not in SYSTEM_DLLS and not d.lower().startswith(("api-ms-win-", "ext-ms-win-"))]
    if foreign:
        problems.append(f"imports DLLs that Windows does not provide: {', '.join(foreign)}")

    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        problems.append("no version resource")
    else:
        fixed = pe.VS_FIXEDFILEINFO[0]
        for what, ms, ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                             ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
            if _version_text(ms, ls) != version:
                problems.append(f"the version resource's {what} version is {_version_text(ms, ls)}, not {version}")
        strings = {}
        for info in getattr(pe, "FileInfo", [[]])[0]:
            for table in getattr(info, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        for key in ("FileVersion", "ProductVersion"):
            if strings.get(key) != version:
                problems.append(f"the version resource's {key} is {strings.get(key)!r}, not {version!r}")
        if not strings.get("LegalCopyright"):
            problems.append("the version resource has no LegalCopyright")

    manifest = _manifest_text(pe)
    if manifest is None:
        problems.append("no application manifest")
    else:
        if not re.search(r'<assemblyIdentity\b[^>]*\bversion="' + re.escape(version) + '"', manifest):
            problems.append(f"the manifest's assembly version is not {version}")
        if not re.search(r"<longPathAware\b[^>]*>\s*true\s*</longPathAware>", manifest):
            problems.append("the manifest does not declare longPathAware")

    for text in forbidden:
        if text.encode() in data or text.encode("utf-16-le") in data:
            problems.append(f"the exe contains the build path {text}")
    return problems


def _manifest_text(pe):
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                entry = lang.data.struct
                return pe.get_data(entry.OffsetToData, entry.Size).decode("utf-8", "replace")
    return None


# ---------------------------------------------------------------- the zip

def write_zip(out, epoch, members):
    """members: (name in the archive, path) in the order they are written.
    Every entry gets the same time (epoch, UTC, clamped to what a zip can hold),
    fixed permissions and fixed compression, so equal inputs give equal bytes."""
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]  # 1980-01-01 is the zip minimum
    out = Path(out)
    tmp = out.with_name(out.name + ".tmp")
    with zipfile.ZipFile(tmp, "w") as zf:
        for name, path in members:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so the mode below is what is recorded
            mode = 0o755 if name.lower().endswith(".exe") else 0o644
            info.external_attr = (0o100000 | mode) << 16
            zf.writestr(info, Path(path).read_bytes(), compresslevel=9)
    tmp.replace(out)


def write_sums(out, files):
    lines = [f"{sha256_of(f)}  {Path(f).name}\n" for f in files]
    Path(out).write_text("".join(lines))


# ---------------------------------------------------------------- manifests

def _yaml_text(value):
    # Every value written is a plain string; quoting them all keeps versions
    # such as 1.10 from being read back as numbers.
    return json.dumps(value)


def _yaml(header_kind, fields):
    lines = [f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{header_kind}."
             f"{WINGET_MANIFEST_VERSION}.schema.json", ""]
    lines += fields
    return "\n".join(lines) + "\n"


def winget_manifests(version, url, sha256, homepage):
    """The multi-file winget manifest set: {file name: text}."""
    q = _yaml_text
    common = [f"PackageIdentifier: {q(PACKAGE_ID)}", f"PackageVersion: {q(version)}"]
    tail = lambda kind: [f"ManifestType: {kind}", f"ManifestVersion: {WINGET_MANIFEST_VERSION}"]
    return {
        f"{PACKAGE_ID}.yaml": _yaml("version", common + [
            'DefaultLocale: "en-US"',
        ] + tail("version")),
        f"{PACKAGE_ID}.installer.yaml": _yaml("installer", common + [
            "InstallerType: zip",
            "NestedInstallerType: portable",
            "NestedInstallerFiles:",
            f"  - RelativeFilePath: {q('norvex.exe')}",
            f"    PortableCommandAlias: {q('norvex')}",
            "Commands:",
            f"  - {q('norvex')}",
            'MinimumOSVersion: "10.0.0.0"',
            "Installers:",
            "  - Architecture: x64",
            f"    InstallerUrl: {q(url)}",
            f"    InstallerSha256: {sha256.upper()}",
        ] + tail("installer")),
        f"{PACKAGE_ID}.locale.en-US.yaml": _yaml("defaultLocale", common + [
            'PackageLocale: "en-US"',
            f"Publisher: {q(PUBLISHER)}",
            f"PackageName: {q(PACKAGE_NAME)}",
            f"PackageUrl: {q(homepage)}",
            f"License: {q(LICENSE)}",
            f"Copyright: {q('Copyright (c) ' + PUBLISHER)}",
            f"ShortDescription: {q(DESCRIPTION)}",
            "Moniker: norvex",
        ] + tail("defaultLocale")),
    }


def scoop_manifest(version, url, sha256, homepage):
    manifest = {
        "version": version,
        "description": DESCRIPTION,
        "homepage": homepage,
        "license": LICENSE,
        "url": url,
        "hash": sha256,
        "bin": "norvex.exe",
    }
    return json.dumps(manifest, indent=4) + "\n"


def write_manifests(dist, zip_path, version, base_url, homepage):
    dist = Path(dist)
    sha = sha256_of(zip_path)
    url = base_url.rstrip("/") + "/" + Path(zip_path).name
    winget = dist / "winget"
    winget.mkdir(parents=True, exist_ok=True)
    for name, text in winget_manifests(version, url, sha, homepage).items():
        (winget / name).write_text(text)
    (dist / "norvex.json").write_text(scoop_manifest(version, url, sha, homepage))


# ---------------------------------------------------------------- entry

def main(argv):
    command, args = (argv[0], argv[1:]) if argv else ("", [])
    if command == "check-exe" and len(args) >= 2:
        problems = exe_problems(args[0], args[1], args[2:])
        for p in problems:
            print(f"release: {args[0]}: {p}", file=sys.stderr)
        return 1 if problems else 0
    if command == "zip" and len(args) >= 3:
        write_zip(args[0], args[1], [tuple(m.split("=", 1)) for m in args[2:]])
        return 0
    if command == "sums" and len(args) >= 2:
        write_sums(args[0], args[1:])
        return 0
    if command == "manifests" and len(args) == 5:
        write_manifests(*args)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
