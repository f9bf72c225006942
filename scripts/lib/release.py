"""The steps of scripts/release that are easier in Python than in the shell:
checking the built exe, writing the zip the same way on every machine, the
MSI's fixed identities, the checksum list and the winget and Scoop manifests.

Run with the system interpreter (python3-pefile and python3-olefile are Debian
packages):
  release.py check-version VERSION
  release.py check-exe EXE VERSION [FORBIDDEN_TEXT...]
  release.py zip OUT EPOCH NAME=PATH...
  release.py msi OUT VERSION EXE HOMEPAGE EPOCH WXS   (wixl, msibuild)
  release.py sign FILE PFX HOMEPAGE [TIMESTAMP_URL]   (the password on standard input)
  release.py sums OUT FILE...
  release.py manifests DIST ZIP VERSION BASE_URL HOMEPAGE [MSI]
"""
import hashlib
import json
import os
import re
import struct
import sys
import time
import uuid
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


def msi_name(version):
    return f"norvex-{version}-windows-x64.msi"


# ---------------------------------------------------------------- the exe

def version_problem(version):
    """Why `version` cannot be released, or None. The MSI's ProductVersion is
    the version, and Windows Installer compares only its first three fields
    (at most 255, 255 and 65535): a release that differs from the last only in
    the fourth would neither upgrade it nor be refused as a downgrade, and both
    would stay installed."""
    fields = version.split(".")
    if len(fields) != 4 or not all(re.fullmatch(r"0|[1-9][0-9]{0,4}", f) for f in fields):
        return f"the version {version!r} is not four decimal numbers (major.minor.build.0)"
    major, minor, build, fourth = map(int, fields)
    if major > 255 or minor > 255 or build > 65535:
        return (f"the version {version} is out of Windows Installer's range: the major and minor versions go up to "
                f"255 and the build to 65535")
    if fourth != 0:
        return (f"the version {version} has {fourth} in its fourth field: Windows Installer compares only the first "
                f"three fields of ProductVersion, so this MSI would neither upgrade {major}.{minor}.{build}.0 nor be "
                f"refused as a downgrade of it, and both would stay installed; raise one of the first three fields "
                f"and keep the fourth 0")
    return None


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


# ---------------------------------------------------------------- the MSI

# The names that the package's codes are derived from live in this namespace, so
# that one version (and one exe) always gets the same codes.
MSI_NAMESPACE = uuid.UUID("5f0f5d2e-6a4b-4c36-9a53-3c1f0d6a8e21")


def msi_product_code(version):
    """One per version: a newer version is another product, which the fixed
    upgrade code (packaging/norvex.wxs) ties to the older one."""
    return str(uuid.uuid5(MSI_NAMESPACE, f"product {version}")).upper()


def msi_codes(version, exe):
    """The product code and the package code (one per package: the version and
    the exe's bytes)."""
    package = uuid.uuid5(MSI_NAMESPACE, f"package {version} {sha256_of(exe)}")
    return msi_product_code(version), str(package).upper()


# What wixl cannot write, added to the built package: the Environment table's
# row that appends the install folder to the system PATH on install and takes
# it out on uninstall, with the two actions that do it; and the message file's
# type, REG_EXPAND_SZ as the event log documents it (wixl writes REG_SZ).
MSI_FIXUP_SQL = [
    "UPDATE `Registry` SET `Value` = '#%[INSTALLDIR]norvex.exe' WHERE `Name` = 'EventMessageFile'",
    "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, "
    "`Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)",
    "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
    "VALUES ('SystemPath', '=*-PATH', '[~];[INSTALLDIR]', 'SystemPath')",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)",
]

_SUMMARY_STREAM = "\x05SummaryInformation"
_PID_REVNUMBER, _PID_CREATE_DTM, _PID_LASTSAVE_DTM = 9, 12, 13
_VT_LPSTR, _VT_FILETIME = 30, 64


def _filetime(epoch):
    return (int(epoch) + 11644473600) * 10_000_000


def fix_msi_summary(msi, package_code, epoch):
    """wixl stamps the package with a random package code and the time of the
    build: both are set to fixed values, in place (the stream keeps its size)."""
    import olefile

    with olefile.OleFileIO(str(msi), write_mode=True) as ole:
        data = bytearray(ole.openstream(_SUMMARY_STREAM).read())
        section = struct.unpack_from("<I", data, 44)[0]
        count = struct.unpack_from("<I", data, section + 4)[0]
        seen = set()
        for i in range(count):
            pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
            at = section + offset
            kind = struct.unpack_from("<I", data, at)[0]
            if pid == _PID_REVNUMBER and kind == _VT_LPSTR:
                size = struct.unpack_from("<I", data, at + 4)[0]
                code = ("{" + package_code.upper() + "}").encode("ascii") + b"\0"
                if size != len(code):
                    raise ReleaseError(f"{msi}: the package code takes {size} bytes, not {len(code)}")
                data[at + 8:at + 8 + size] = code
                seen.add(pid)
            elif pid in (_PID_CREATE_DTM, _PID_LASTSAVE_DTM) and kind == _VT_FILETIME:
                struct.pack_into("<Q", data, at + 4, _filetime(epoch))
                seen.add(pid)
        if seen != {_PID_REVNUMBER, _PID_CREATE_DTM, _PID_LASTSAVE_DTM}:
            raise ReleaseError(f"{msi}: the summary information lacks the package code or its dates")
        ole.write_stream(_SUMMARY_STREAM, bytes(data))


def build_msi(out, version, exe, homepage, epoch, wxs):
    """The MSI of `exe` (whose time the cabinet records: give it a fixed one)."""
    import subprocess

    problem = version_problem(version)
    if problem:
        raise ReleaseError(problem)
    product_code, package_code = msi_codes(version, exe)
    env = {**os.environ, "TZ": "UTC"}
    # wixl takes a file's source relative to the folder it runs in.
    exe = Path(exe).resolve()
    subprocess.run(["wixl", "-a", "x64", "-o", str(Path(out).resolve()), "-D", f"Version={version}",
                    "-D", f"ProductCode={product_code}", "-D", f"PackageCode={package_code}",
                    "-D", f"Exe={exe.name}", "-D", f"Homepage={homepage}", str(Path(wxs).resolve())],
                   check=True, env=env, stdin=subprocess.DEVNULL, cwd=exe.parent)
    queries = [arg for query in MSI_FIXUP_SQL for arg in ("-q", query)]
    subprocess.run(["msibuild", str(out), *queries], check=True, stdin=subprocess.DEVNULL)
    fix_msi_summary(out, package_code, epoch)


# ---------------------------------------------------------------- signing

def sign(path, pfx, password, homepage, timestamp_url=None):
    """Signs `path` (an exe or an MSI) in place with Authenticode, SHA-256. The
    password reaches osslsigncode through a pipe: never an argument or a file."""
    import subprocess

    signed = Path(str(path) + ".signed")
    signed.unlink(missing_ok=True)
    read_end, write_end = os.pipe()
    try:
        os.write(write_end, password.encode("utf-8"))
    finally:
        os.close(write_end)
    command = ["osslsigncode", "sign", "-pkcs12", str(pfx), "-readpass", f"/dev/fd/{read_end}", "-h", "sha256",
               "-n", PACKAGE_NAME, "-i", homepage]
    if timestamp_url:
        command += ["-ts", timestamp_url]
    try:
        result = subprocess.run(command + ["-in", str(path), "-out", str(signed)], pass_fds=(read_end,),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
    finally:
        os.close(read_end)
    if result.returncode != 0:
        signed.unlink(missing_ok=True)
        raise ReleaseError(f"signing {path} failed: {(result.stderr or result.stdout).strip()}")
    signed.replace(path)


def write_sums(out, files):
    """One line per file, named by its path from the list's folder (the
    templates are in policy/), as sha256sum -c reads it."""
    folder = Path(out).resolve().parent

    def name(f):
        path = Path(f).resolve()
        return path.relative_to(folder).as_posix() if path.is_relative_to(folder) else path.name
    lines = [f"{sha256_of(f)}  {name(f)}\n" for f in files]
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


def winget_manifests(version, url, sha256, homepage, msi=None):
    """The multi-file winget manifest set: {file name: text}. `msi`, when
    given, is (url, sha256) of the MSI, offered as a second installer."""
    q = _yaml_text
    common = [f"PackageIdentifier: {q(PACKAGE_ID)}", f"PackageVersion: {q(version)}"]
    tail = lambda kind: [f"ManifestType: {kind}", f"ManifestVersion: {WINGET_MANIFEST_VERSION}"]
    installers = [
        "Installers:",
        "  - Architecture: x64",
        "    InstallerType: zip",
        "    NestedInstallerType: portable",
        "    NestedInstallerFiles:",
        f"      - RelativeFilePath: {q('norvex.exe')}",
        f"        PortableCommandAlias: {q('norvex')}",
        f"    InstallerUrl: {q(url)}",
        f"    InstallerSha256: {sha256.upper()}",
    ]
    if msi:
        msi_url, msi_sha256 = msi
        installers += [
            "  - Architecture: x64",
            "    InstallerType: msi",
            "    Scope: machine",
            f"    InstallerUrl: {q(msi_url)}",
            f"    InstallerSha256: {msi_sha256.upper()}",
            f"    ProductCode: {q('{' + msi_product_code(version) + '}')}",
            "    UpgradeBehavior: install",
        ]
    return {
        f"{PACKAGE_ID}.yaml": _yaml("version", common + [
            'DefaultLocale: "en-US"',
        ] + tail("version")),
        f"{PACKAGE_ID}.installer.yaml": _yaml("installer", common + [
            "Commands:",
            f"  - {q('norvex')}",
            'MinimumOSVersion: "10.0.0.0"',
        ] + installers + tail("installer")),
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


def write_manifests(dist, zip_path, version, base_url, homepage, msi_path=None):
    dist = Path(dist)
    sha = sha256_of(zip_path)
    address = lambda path: base_url.rstrip("/") + "/" + Path(path).name
    url = address(zip_path)
    msi = (address(msi_path), sha256_of(msi_path)) if msi_path else None
    winget = dist / "winget"
    winget.mkdir(parents=True, exist_ok=True)
    for name, text in winget_manifests(version, url, sha, homepage, msi).items():
        (winget / name).write_text(text)
    # Scoop installs portable programs only: the zip.
    (dist / "norvex.json").write_text(scoop_manifest(version, url, sha, homepage))


# ---------------------------------------------------------------- entry

def main(argv):
    command, args = (argv[0], argv[1:]) if argv else ("", [])
    if command == "check-version" and len(args) == 1:
        problem = version_problem(args[0])
        if problem:
            print(f"release: {problem}", file=sys.stderr)
        return 1 if problem else 0
    if command == "check-exe" and len(args) >= 2:
        problems = exe_problems(args[0], args[1], args[2:])
        for p in problems:
            print(f"release: {args[0]}: {p}", file=sys.stderr)
        return 1 if problems else 0
    if command == "zip" and len(args) >= 3:
        write_zip(args[0], args[1], [tuple(m.split("=", 1)) for m in args[2:]])
        return 0
    if command == "msi" and len(args) == 6:
        try:
            build_msi(*args)
        except ReleaseError as e:
            print(f"release: {e}", file=sys.stderr)
            return 1
        return 0
    if command == "sign" and len(args) in (3, 4):
        try:
            sign(args[0], args[1], sys.stdin.read(), args[2], args[3] if len(args) == 4 else None)
        except ReleaseError as e:
            print(f"release: {e}", file=sys.stderr)
            return 1
        return 0
    if command == "sums" and len(args) >= 2:
        write_sums(args[0], args[1:])
        return 0
    if command == "manifests" and len(args) in (5, 6):
        write_manifests(*args)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
