#include "completion/powershell_script.h"

namespace norvex::completion {

// The program is started through .NET rather than with the call operator:
// Windows PowerShell (and PowerShell before 7.3) pass a program's arguments
// without escaping the quotes in them, and a command line being typed holds
// quotes. Here the command line is written by the script itself, each word
// quoted as the program splits it, and the output read as UTF-8 whatever the
// console's code page. Standard error is read while standard output is: read
// one after the other, a full pipe on the second would block both processes.
std::string_view powershell_script() {
    return R"ps(# Tab completion for norvex. Load it in every session from $PROFILE:
#   norvex completion powershell | Out-String | Invoke-Expression
Register-ArgumentCompleter -Native -CommandName 'norvex', 'norvex.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    # The norvex.exe being typed, by name or by path (& 'C:\Program Files\Norvex\norvex.exe'), else PATH's.
    $typed = $commandAst.CommandElements[0]
    $names = @('norvex.exe')
    if ($typed -is [System.Management.Automation.Language.StringConstantExpressionAst]) { $names = @($typed.Value) + $names }
    $norvex = $names | ForEach-Object { Get-Command -Name $_ -CommandType Application -ErrorAction SilentlyContinue } |
        Select-Object -First 1
    if (-not $norvex) { return }
    $quote = {
        param([string]$word)
        '"' + (($word -replace '(\\*)"', '$1$1\"') -replace '(\\+)$', '$1$1') + '"'
    }
    $line = $commandAst.Extent.Text
    $position = $cursorPosition - $commandAst.Extent.StartOffset
    $start = New-Object System.Diagnostics.ProcessStartInfo
    $start.FileName = $norvex.Path
    $start.Arguments = 'complete --word=' + (& $quote $wordToComplete) + ' --commandline=' + (& $quote $line) +
        ' --position=' + $position
    $start.UseShellExecute = $false
    $start.CreateNoWindow = $true
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.StandardOutputEncoding = New-Object System.Text.UTF8Encoding $false
    $process = [System.Diagnostics.Process]::Start($start)
    $errors = $process.StandardError.ReadToEndAsync()
    $output = $process.StandardOutput.ReadToEnd()
    $null = $errors.Result
    $process.WaitForExit()
    foreach ($candidate in $output -split "`n") {
        if ($candidate -eq '') { continue }
        $text = $candidate
        if ($candidate -match '[\s''"`$&|;,(){}@#<>]') { $text = "'" + ($candidate -replace "'", "''") + "'" }
        $type = if ($candidate.StartsWith('-')) { 'ParameterName' } else { 'ParameterValue' }
        New-Object System.Management.Automation.CompletionResult $text, $candidate, $type, $candidate
    }
}
)ps";
}

}  // namespace norvex::completion
