; The per-user Windows installer of Korvel, built on Linux with makensis by build-installer:
;   makensis -DSETTINGS=korvel-setup.nsh -DEXE=korvel.exe -DICON=korvel.ico -DWIZARD_BITMAP=wizard.bmp
;            -DOUTFILE=setup.exe [-DDRIVER_INSTALLER=ViGEmBus_1.22.0_x64_x86_arm64.exe] [-DSIGN=sign] korvel.nsi
; No elevation: everything goes under the user's own folders and HKCU; only the firewall
; step asks for it, for korvel.exe alone. /S makes the installer and the uninstaller
; silent: the installer then takes the finish page's defaults (start Korvel; start at
; sign-in on for a first install or when it was on) and changes the firewall only when
; given /FIREWALL; the uninstaller keeps the log unless it is given /REMOVELOG.
Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
XPStyle on
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "${SETTINGS}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include nsDialogs.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\Korvel"
!define DRIVER_NAME "ViGEmBus_1.22.0_x64_x86_arm64.exe"
!define SHORTCUT "$SMPROGRAMS\Korvel.lnk"
!define LOG_FOLDER "$LOCALAPPDATA\Korvel"

!ifdef SIGN
  !finalize '"${SIGN}" "%1"' = 0
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

Name "Korvel"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Korvel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Korvel ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "Korvel"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Korvel setup"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "Copyright 2026 ${PUBLISHER}"

Var WelcomeTitle   ; "Welcome to Korvel 1.1.0" or "Updating Korvel 1.0.0 to 1.1.0"
Var SignInFirst    ; 1: the finish page's "Start Korvel when I sign in" starts ticked
Var InstalledFolder  ; where the copy being updated is, or empty
Var FirewallBox    ; the finish page's firewall box
Var LogBox         ; the uninstaller's log box
Var RemoveLog      ; 1: the uninstaller deletes the log too

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "Stop installing Korvel?"

!define MUI_WELCOMEPAGE_TITLE "$WelcomeTitle"
!define MUI_WELCOMEPAGE_TEXT "Korvel lets your iPhone or Apple Watch drive this computer: the pointer, your slides, keys and a gamepad.$\r$\n$\r$\nIt installs for you alone and needs no administrator rights."
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "Korvel goes into this folder. To put it elsewhere, choose another folder."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Korvel ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "Korvel waits in the notification area, by the clock. Open Korvel on your iPhone and choose this computer."
!define MUI_FINISHPAGE_NOREBOOTSUPPORT
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Korvel now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartReceiver
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Start Korvel when I sign in"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION StartAtSignIn
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FinishLeave
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.ConfirmShow un.ConfirmLeave
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "Korvel is removed"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "Korvel is no longer on this computer."
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "Korvel was not removed"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "Its files are still in place."
!define MUI_UNTEXT_UNINSTALLING_TITLE "Removing Korvel"
!define MUI_UNTEXT_UNINSTALLING_SUBTITLE "Korvel is being removed from this computer."
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; --- helpers for the installer and the uninstaller ----------------------------------

!macro HELPERS un
; Whether a receiver still runs, in $R0: empty when none does, else why not. A receiver
; holds the named mutex while it runs (only "not found" counts as gone: an elevated
; copy denies access to it), and a running korvel.exe can't be opened for writing.
Function ${un}ReceiverRunning
  StrCpy $R0 ""
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\KorvelReceiver") p.r1 ?e'
  Pop $2
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $R0 "Korvel is still running."
    Return
  ${ElseIf} $2 <> 2
    StrCpy $R0 "Korvel may still be running (error $2)."
    Return
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\korvel.exe"
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\korvel.exe", i 0x40000000, i 7, p 0, i 3, i 0, p 0) p.r1 ?e'
    Pop $2
    ${If} $1 P= -1
      StrCpy $R0 "$INSTDIR\korvel.exe is in use (error $2)."
      Return
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
FunctionEnd

; A running receiver holds korvel.exe open. Ask it to quit the way its menu's Quit does
; (WM_CLOSE to its tray window) and wait for the process behind that window. A receiver
; without a tray window (started with --no-tray, or still starting) gets about ten
; seconds to end or to show one. If one still runs, the user may retry; otherwise
; the whole run stops here, with nothing changed, and ends with status 2.
Function ${un}QuitReceiver
  StrCpy $R2 0   ; quarter seconds waited
  StrCpy $R3 0   ; the tray window that was asked
  ${Do}
    Call ${un}ReceiverRunning
    ${If} $R0 == ""
      Return
    ${EndIf}
    FindWindow $R4 "KorvelTray"
    ${If} $R4 <> 0
    ${AndIf} $R4 <> $R3
      DetailPrint "Asking the running Korvel to quit"
      StrCpy $R3 $R4
      System::Call 'user32::GetWindowThreadProcessId(p R4, *i .r1)'
      System::Call 'kernel32::OpenProcess(i 0x00101000, i 0, i r1) p.r2'
      SendMessage $R4 ${WM_CLOSE} 0 0 /TIMEOUT=5000
      ${If} $2 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r2, i 30000)'
        System::Call 'kernel32::CloseHandle(p r2)'
      ${EndIf}
    ${ElseIf} $R2 < 40
      Sleep 250
      IntOp $R2 $R2 + 1
    ${Else}
      DetailPrint $R0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0$\r$\n$\r$\nQuit Korvel (from its icon by the clock, or end korvel.exe in Task Manager), then choose Retry." \
        /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Abort "$R0"
      retry:
      StrCpy $R2 0
      StrCpy $R3 0
    ${EndIf}
  ${Loop}
FunctionEnd

; Runs "$INSTDIR\korvel.exe" $R5 elevated (one consent prompt) and waits for it: its
; exit status in $R6, or empty when it did not run (the prompt was declined).
Function ${un}RunElevated
  StrCpy $R6 ""
  StrCpy $R7 "$INSTDIR\korvel.exe"
  ; SHELLEXECUTEINFOW (112 bytes): SEE_MASK_NOCLOSEPROCESS, the verb "runas", hidden.
  System::Call '*(i 112, i 0x40, p $HWNDPARENT, w "runas", w R7, w R5, p 0, i 0, i 0, p 0, p 0, p 0, p 0, i 0, i 0, p 0, p 0) p.r1'
  System::Call 'shell32::ShellExecuteExW(p r1) i.r2'
  System::Call '*$1(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .r3)'
  System::Free $1
  ${If} $2 = 0
  ${OrIf} $3 P= 0
    Return
  ${EndIf}
  System::Call 'kernel32::WaitForSingleObject(p r3, i -1)'
  System::Call 'kernel32::GetExitCodeProcess(p r3, *i .r4)'
  System::Call 'kernel32::CloseHandle(p r3)'
  StrCpy $R6 $4
FunctionEnd
!macroend
!insertmacro HELPERS ""
!insertmacro HELPERS "un."

; --- installer ------------------------------------------------------------------------

Function .onInit
  ReadRegStr $InstalledFolder HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 == ""
    StrCpy $WelcomeTitle "Welcome to Korvel ${VERSION}"
  ${Else}
    StrCpy $WelcomeTitle "Updating Korvel $0 to ${VERSION}"
  ${EndIf}
  ; Start at sign-in stays as the user left it; a first install switches it on, as
  ; the receiver's own first start does.
  ClearErrors
  ReadRegDWORD $0 HKCU "${SETTINGS_KEY}" "Launched"
  ${If} ${Errors}
    StrCpy $SignInFirst 1
  ${Else}
    ReadRegStr $0 HKCU "${RUN_KEY}" "Korvel"
    ${If} $0 != ""
      StrCpy $SignInFirst 1
    ${Else}
      StrCpy $SignInFirst 0
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Korvel" SecMain
  SectionIn RO
  Call QuitReceiver
  SetOutPath "$INSTDIR"
  SetOverwrite try
  ClearErrors
  File "/oname=korvel.exe" "${EXE}"
!ifdef DRIVER_INSTALLER
  File "/oname=${DRIVER_NAME}" "${DRIVER_INSTALLER}"
!endif
  ${If} ${Errors}
    ; Nothing else has changed yet: the entry still names the version in place.
    MessageBox MB_OK|MB_ICONSTOP "Korvel's files in $INSTDIR could not be replaced." /SD IDOK
    SetErrorLevel 2
    Abort "Korvel's files in $INSTDIR could not be replaced."
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\korvel.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Korvel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${HELP_URL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_URL}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; The installer decides start at sign-in, so the first start must not.
  WriteRegDWORD HKCU "${SETTINGS_KEY}" "Launched" 1
SectionEnd

; Start at sign-in names this copy, also when the value named another one.
Function StartAtSignIn
  WriteRegStr HKCU "${RUN_KEY}" "Korvel" '"$INSTDIR\korvel.exe"'
FunctionEnd

; The firewall's inbound rules for this korvel.exe, added by korvel.exe itself elevated.
Function AllowFirewall
  DetailPrint "Allowing Wi-Fi remotes through Windows Firewall"
  StrCpy $R5 "--allow-firewall"
  Call RunElevated
  ${If} $R6 == 0
    WriteRegDWORD HKCU "${SETTINGS_KEY}" "FirewallRules" 1
  ${Else}
    DetailPrint "Windows Firewall was not changed ($R6)"
    MessageBox MB_OK|MB_ICONINFORMATION "Windows Firewall was not changed. Wi-Fi remotes may be blocked; Korvel's menu offers the step again." /SD IDOK
  ${EndIf}
FunctionEnd

; The welcome notice tells the user where Korvel went. Korvel runs with the user's own
; rights: if setup itself runs as administrator, it starts Korvel with the rights of the
; desktop's shell (the signed-in user's), or not at all. Without a shell window there is
; nothing to step down to, and Korvel starts as setup runs.
Function StartReceiver
  StrCpy $9 '"$INSTDIR\korvel.exe" --welcome'
  System::Call 'kernel32::GetCurrentProcess() p.r0'
  System::Call 'advapi32::OpenProcessToken(p r0, i 8, *p .r1) i.r2'  ; TOKEN_QUERY
  System::Call 'advapi32::GetTokenInformation(p r1, i 20, *i .r3, i 4, *i) i.r2'  ; TokenElevation
  System::Call 'kernel32::CloseHandle(p r1)'
  System::Call 'user32::GetShellWindow() p.r0'
  ${If} $2 = 0
  ${OrIf} $3 = 0
  ${OrIf} $0 P= 0
    Exec $9
    Return
  ${EndIf}
  StrCpy $5 0  ; started
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
  System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p.r2'
  ${If} $2 P<> 0
    System::Call 'advapi32::OpenProcessToken(p r2, i 2, *p .r3) i.r4'  ; TOKEN_DUPLICATE
    ${If} $4 <> 0
      ; A primary token for a new process: TOKEN_QUERY, _DUPLICATE, _ASSIGN_PRIMARY, _ADJUST_DEFAULT, _ADJUST_SESSIONID.
      System::Call 'advapi32::DuplicateTokenEx(p r3, i 0x18B, p 0, i 2, i 1, *p .r6) i.r4'
      ${If} $4 <> 0
        System::Alloc 104  ; STARTUPINFOW
        Pop $7
        System::Call '*$7(i 104)'
        System::Alloc 24   ; PROCESS_INFORMATION
        Pop $8
        System::Call 'advapi32::CreateProcessWithTokenW(p r6, i 0, p 0, w r9, i 0, p 0, p 0, p r7, p r8) i.r5'
        ${If} $5 <> 0
          System::Call '*$8(p .r0, p .r1)'
          System::Call 'kernel32::CloseHandle(p r0)'
          System::Call 'kernel32::CloseHandle(p r1)'
        ${EndIf}
        System::Free $7
        System::Free $8
        System::Call 'kernel32::CloseHandle(p r6)'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r3)'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  ${If} $5 = 0
    DetailPrint "Korvel was not started: setup runs as administrator."
    MessageBox MB_OK|MB_ICONINFORMATION "Setup runs as administrator, so it did not start Korvel. Start it from the Start menu." /SD IDOK
  ${EndIf}
FunctionEnd

Function FinishShow
  ${NSD_CreateCheckbox} 120u 130u 195u 20u "Allow Wi-Fi remotes through Windows Firewall (asks for permission once)"
  Pop $FirewallBox
  SetCtlColors $FirewallBox "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
  ; An update in the same folder keeps the rules the last install added: no second prompt.
  ReadRegDWORD $0 HKCU "${SETTINGS_KEY}" "FirewallRules"
  ${If} $0 <> 1
  ${OrIf} $InstalledFolder != $INSTDIR
    ${NSD_Check} $FirewallBox
  ${EndIf}
  ${If} $SignInFirst = 0
    ${NSD_Uncheck} $mui.FinishPage.ShowReadme
  ${EndIf}
FunctionEnd

; Before the page's own actions (sign-in on, start): the firewall first, so that the
; receiver's first listen already finds its rule; a sign-in box left empty takes away
; any start at sign-in, also another copy's.
Function FinishLeave
  ${NSD_GetState} $FirewallBox $0
  ${If} $0 = ${BST_CHECKED}
    Call AllowFirewall
  ${EndIf}
  ${NSD_GetState} $mui.FinishPage.ShowReadme $0
  ${If} $0 <> ${BST_CHECKED}
    DeleteRegValue HKCU "${RUN_KEY}" "Korvel"
  ${EndIf}
FunctionEnd

; Silent mode has no finish page: its choices are the defaults, and the firewall only on request.
Function .onInstSuccess
  ${IfNot} ${Silent}
    Return
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/FIREWALL" $1
  ${IfNot} ${Errors}
    Call AllowFirewall
  ${EndIf}
  ${If} $SignInFirst = 1
    Call StartAtSignIn
  ${EndIf}
  Call StartReceiver
FunctionEnd

; --- uninstaller ------------------------------------------------------------------------

Function un.onInit
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/REMOVELOG" $1
  ${If} ${Errors}
    StrCpy $RemoveLog 0
  ${Else}
    StrCpy $RemoveLog 1
  ${EndIf}
FunctionEnd

Function un.ConfirmShow
  !insertmacro MUI_HEADER_TEXT "Uninstall Korvel" "Remove Korvel from this computer."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "Korvel will be removed from $INSTDIR, with its Start menu entry and its start at sign-in. Click Uninstall to go on."
  Pop $0
  ${NSD_CreateCheckbox} 0 50u 100% 10u "Also delete Korvel's log file"
  Pop $LogBox
  ${If} $RemoveLog = 1
    ${NSD_Check} $LogBox
  ${EndIf}
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:Uninstall"
  nsDialogs::Show
FunctionEnd

Function un.ConfirmLeave
  ${NSD_GetState} $LogBox $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $RemoveLog 1
  ${Else}
    StrCpy $RemoveLog 0
  ${EndIf}
FunctionEnd

Section "un.Korvel"
  Call un.QuitReceiver
  ; The firewall's rules go first, while korvel.exe is there to remove them.
  ClearErrors
  ReadRegDWORD $0 HKCU "${SETTINGS_KEY}" "FirewallRules"
  ${If} $0 = 1
    DetailPrint "Removing Korvel's rules from Windows Firewall"
    StrCpy $R5 "--remove-firewall"
    Call un.RunElevated
    ${If} $R6 != 0
      DetailPrint "Windows Firewall keeps Korvel's rules ($R6)"
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\korvel.exe"
  Delete "$INSTDIR\${DRIVER_NAME}"
  ${If} ${FileExists} "$INSTDIR\korvel.exe"
  ${OrIf} ${FileExists} "$INSTDIR\${DRIVER_NAME}"
    ; The entry stays while files do, so that the uninstaller can be run again.
    MessageBox MB_OK|MB_ICONSTOP "Some of Korvel's files in $INSTDIR could not be removed. Close what uses them and uninstall again." /SD IDOK
    SetErrorLevel 2
    Abort "Some of Korvel's files could not be removed."
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  ; Start at sign-in: only the value that starts this copy.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Korvel"
  ${If} $0 == '"$INSTDIR\korvel.exe"'
    DeleteRegValue HKCU "${RUN_KEY}" "Korvel"
  ${EndIf}
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  ${If} $RemoveLog = 1
    Delete "${LOG_FOLDER}\korvel.log"
    RMDir "${LOG_FOLDER}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
