@echo off
rem sift_nl-weekly.cmd DIRECTORY [OUTPUT]: the week's run of sift_nl.exe for Task Scheduler. It
rem takes the newest NODELIST.nnn of DIRECTORY (three digits, any case, the one last written),
rem filters it when OUTPUT (DIRECTORY\nodelist.out) was not made from it already, and replaces
rem OUTPUT only after a run that ended with 0. The exit code is sift_nl.exe's, or 1 for the
rem helper's own failures. sift_nl.exe is the one beside this file unless SIFT_NL names another.
setlocal EnableExtensions EnableDelayedExpansion
set "me=sift_nl-weekly"

if "%~1"=="" goto usage
if "%~1"=="/?" goto usage
if /i "%~1"=="--help" goto usage
if not "%~3"=="" (
    >&2 echo %me%: one DIRECTORY and at most one OUTPUT expected
    exit /b 1
)
set "directory=%~f1"
if not exist "%directory%\*" (
    >&2 echo %me%: no directory %~1
    exit /b 1
)
if "%~2"=="" (set "output=%directory%\nodelist.out") else (set "output=%~f2")
if exist "%output%\*" (
    >&2 echo %me%: the output %output% is a directory
    exit /b 1
)
for %%O in ("%output%") do (
    set "outdir=%%~dpO"
    set "base=%%~nxO"
)
set "outdir=%outdir:~0,-1%"
if not exist "%outdir%\*" (
    >&2 echo %me%: no directory %outdir% for the output
    exit /b 1
)
if defined SIFT_NL (set "program=%SIFT_NL%") else (set "program=%~dp0sift_nl.exe")
if not exist "%program%" (
    >&2 echo %me%: no program %program% to run ^(SIFT_NL names it^)
    exit /b 1
)
set "record=%output%.source"

rem The newest nodelist: dir lists the oldest first, so the last name that fits is the newest.
set "newest="
for /f "delims=" %%F in ('dir /b /a-d /o:d "%directory%\NODELIST.*" 2^>nul') do call :consider "%%F"
if not defined newest (
    >&2 echo %me%: no nodelist in %directory% ^(no file NODELIST.nnn^)
    exit /b 1
)
for %%F in ("%directory%\%newest%") do set "source=%newest% %%~zF %%~tF"

if exist "%output%" if exist "%record%" (
    set "recorded="
    for /f "usebackq delims=" %%R in ("%record%") do set "recorded=%%R"
    if "!recorded!"=="!source!" (
        echo %me%: no new nodelist: %newest% is already filtered into %output%
        exit /b 0
    )
)

rem A private directory beside the output, so that the new output is put in place by a rename;
rem one left by a run that was ended is removed first.
for /d %%D in ("%outdir%\.%base%.sift_nl-weekly.*") do rd /s /q "%%D" 2>nul
set "tries=0"
:makeWork
set /a tries+=1
set "work=%outdir%\.%base%.sift_nl-weekly.%random%%random%"
if exist "%work%" if %tries% lss 20 goto makeWork
mkdir "%work%" 2>nul
if not exist "%work%\*" (
    >&2 echo %me%: cannot make a directory in %outdir%
    exit /b 1
)
copy /y "%directory%\%newest%" "%work%\nodelist.199" >nul 2>&1
if not exist "%work%\nodelist.199" (
    rd /s /q "%work%" 2>nul
    >&2 echo %me%: cannot copy %directory%\%newest%
    exit /b 1
)

rem No console screen, no key awaited: standard input is nul and the messages go to a file.
pushd "%work%"
"%program%" <nul >messages.txt 2>&1
set "status=%errorlevel%"
popd
type "%work%\messages.txt"

if not "%status%"=="0" goto failed
move /y "%work%\nodelist.out" "%output%" >nul 2>&1
if exist "%work%\nodelist.out" (
    rd /s /q "%work%" 2>nul
    >&2 echo %me%: cannot put %output% in place
    exit /b 1
)
>"%work%\source.txt" echo !source!
move /y "%work%\source.txt" "%record%" >nul 2>&1
if exist "%work%\source.txt" (
    rd /s /q "%work%" 2>nul
    >&2 echo %me%: cannot write %record%
    exit /b 1
)
rd /s /q "%work%" 2>nul
echo %me%: filtered %newest% into %output%
exit /b 0

:failed
set "report=no report"
for /f "usebackq delims=" %%L in ("%work%\messages.txt") do set "report=%%L"
set "written=0"
if exist "%work%\nodelist.out" (
    for /f "usebackq delims=" %%L in ("%work%\nodelist.out") do set /a written+=1
)
if exist "%output%" (set "kept=%output% is kept as it was") else (set "kept=no %output% is made")
rd /s /q "%work%" 2>nul
echo %me%: sift_nl failed on %newest% with exit code %status% ^(!report!^) after writing %written% lines; %kept%
exit /b %status%

:consider
rem NODELIST. and exactly three digits, in any case.
set "candidate=%~1"
if /i not "%candidate:~0,9%"=="NODELIST." exit /b 0
set "extension=%candidate:~9%"
if not "%extension:~3%"=="" exit /b 0
set "digits=0"
for %%d in (0 1 2 3 4 5 6 7 8 9) do (
    if "%extension:~0,1%"=="%%d" set /a digits+=1
    if "%extension:~1,1%"=="%%d" set /a digits+=1
    if "%extension:~2,1%"=="%%d" set /a digits+=1
)
if "%digits%"=="3" set "newest=%candidate%"
exit /b 0

:usage
echo Usage: sift_nl-weekly.cmd DIRECTORY [OUTPUT]
echo Filters the newest NODELIST.nnn of DIRECTORY with sift_nl.exe into OUTPUT
echo (DIRECTORY\nodelist.out), unless OUTPUT was made from it already, and replaces
echo OUTPUT only when sift_nl.exe ends with 0. SIFT_NL names another program.
if "%~1"=="" exit /b 1
exit /b 0
