; The per-user Windows installer of Korvel, built on Linux with makensis:
;   makensis -DVERSION=0.1.0 -DEXE=korvel.exe -DICON=korvel.ico -DOUTFILE=setup.exe
;            [-DDRIVER_INSTALLER=ViGEmBus_1.22.0_x64_x86_arm64.exe] korvel.nsi
; No elevation: everything goes under the user's own folders and HKCU. /S makes the
; installer and the uninstaller silent; the uninstaller keeps the log unless it is
; given /REMOVELOG (or its box is ticked).
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include Sections.nsh

!define PUBLISHER "Korvel developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\Korvel"
!define DRIVER_NAME "ViGEmBus_1.22.0_x64_x86_arm64.exe"
!define SHORTCUT "$SMPROGRAMS\Korvel.lnk"
!define LOG_FOLDER "$LOCALAPPDATA\Korvel"

Name "Korvel"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Korvel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "Korvel"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Korvel setup"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "Copyright 2026 ${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage components
UninstPage instfiles

; A running receiver holds korvel.exe open. Ask it to quit the way its menu's Quit
; does (WM_CLOSE to its tray window), then wait until its single-instance mutex is
; gone, which happens only when the process has ended.
!macro QUIT_RECEIVER un
Function ${un}QuitReceiver
  FindWindow $0 "KorvelTray"
  ${If} $0 = 0
    Return
  ${EndIf}
  DetailPrint "Asking the running Korvel to quit"
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  ${For} $1 1 300
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\KorvelReceiver") p.r2'
    ${If} $2 P= 0
      Return
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
    Sleep 100
  ${Next}
  DetailPrint "Korvel did not quit within 30 seconds"
FunctionEnd
!macroend
!insertmacro QUIT_RECEIVER ""
!insertmacro QUIT_RECEIVER "un."

Section "Korvel" SecMain
  SectionIn RO
  Call QuitReceiver
  SetOutPath "$INSTDIR"
  File "/oname=korvel.exe" "${EXE}"
!ifdef DRIVER_INSTALLER
  File "/oname=${DRIVER_NAME}" "${DRIVER_INSTALLER}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\korvel.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Korvel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The welcome notice tells the user where Korvel went.
Function .onInstSuccess
  Exec '"$INSTDIR\korvel.exe" --welcome'
FunctionEnd

Section "un.Korvel" UnSecMain
  SectionIn RO
  Call un.QuitReceiver
  ; Start at sign-in: only the value that starts this copy.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Korvel"
  ${If} $0 == '"$INSTDIR\korvel.exe"'
    DeleteRegValue HKCU "${RUN_KEY}" "Korvel"
  ${EndIf}
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\korvel.exe"
  Delete "$INSTDIR\${DRIVER_NAME}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.The log (korvel.log)" UnSecLog
  Delete "${LOG_FOLDER}\korvel.log"
  RMDir "${LOG_FOLDER}"
SectionEnd

Function un.onInit
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/REMOVELOG" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecLog}
  ${EndIf}
FunctionEnd
