"""Completion under Wine: norvex complete against a real registry file and the
network provider's drives, and the PowerShell script that calls it."""

from netsim import netsim_base, netwine, remember  # noqa: F401 (fixtures)


def complete(wine, line, position=None, word=None):
    args = ["complete", f"--commandline={line}"]
    if word is not None:
        args.append(f"--word={word}")
    if position is not None:
        args.append(f"--position={position}")
    r = wine.norvex(*args)
    assert (r.status, r.err) == (0, "")
    return r.out.splitlines()


def test_completes_names_from_the_registry_and_the_network_lists(netwine):
    for user, share in (("CORP\\jdoe", "\\\\fs\\projects"), ("CORP\\ops", "\\\\fs\\ops share")):
        assert netwine.norvex("store", "-u", user, "-r", share, "pw").status == 0
    remember(netwine, "P", "\\\\fs\\projects")

    assert complete(netwine, "norvex map -u CORP\\o", word="CORP\\o") == ["CORP\\ops"]
    assert complete(netwine, "norvex map -u CORP\\jdoe -r ") == ["\\\\fs\\projects"]
    assert complete(netwine, "norvex unmap -d") == ["-d"]
    assert complete(netwine, "norvex unmap -d ", word="") == ["P:"]
    # The cursor after "-d " of a longer line; the letter typed after it is not read.
    assert complete(netwine, "norvex unmap -d Q: --force", position=16, word="") == ["P:"]
    # The shell leaves out the spaces after the command: a cursor past its end starts a new word.
    assert complete(netwine, "norvex unmap -d", position=16, word="") == ["P:"]
    # Typed by its path, through PowerShell's call operator.
    assert complete(netwine, "& 'C:\\Program Files\\Norvex\\norvex.exe' unmap -d ", word="") == ["P:"]
    free = complete(netwine, "norvex map -d ")
    assert "P:" not in free and "C:" not in free and "Y:" in free
    assert netwine.net.calls() == []  # nothing connected, nothing asked of a server


def test_powershell_script_registers_the_completer_for_both_names(wine):
    r = wine.norvex("completion", "powershell")
    assert (r.status, r.err) == (0, "")
    assert "Register-ArgumentCompleter -Native -CommandName 'norvex', 'norvex.exe'" in r.out
    assert "'complete --word=' + (& $quote $wordToComplete) + ' --commandline=' + (& $quote $line)" in r.out
    # Standard error is read while standard output is, so neither pipe can fill and block both processes.
    assert r.out.index("$process.StandardError.ReadToEndAsync()") < r.out.index("$process.StandardOutput.ReadToEnd()")
    r = wine.norvex("completion", "bash")
    assert r.status == 1 and r.out == ""
    assert r.err.startswith("[ERROR] Unknown shell 'bash': the shell with completion is powershell\n")
