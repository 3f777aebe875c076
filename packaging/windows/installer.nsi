; The Windows installer: the card service with its page and its autostart entry, the five libraries
; for integrators (headers, import libraries, examples) and the simulators in a folder of their own.
; Made by packaging/windows/make-installer, which stages the files and writes the lists included
; here (the same lists install and uninstall, so the uninstaller removes what was installed and
; nothing else):
;   makensis -DVERSION=1.0.0 -DARCH=win64 -DLISTS=folder -DOUTFILE=setup.exe installer.nsi
; Command line of the installer: /S silent, /D=folder (last), /ALLUSERS for every user of the
; machine (administrators; the default is the current user). Of the uninstaller: /S, and
; /REMOVESETTINGS to remove the settings files too (asked when not silent).
Unicode true
!if "${ARCH}" == "win64"
  Target amd64-unicode
!endif
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "CardScan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CardScan"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "CardScan card service"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Administrators may install for every user; anyone for themselves.
RequestExecutionLevel highest
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

Var AllUsers
Var RemoveSettings

; A running service holds its program's file: the user's own one is ended first (another user's,
; after an installation for every user, keeps its files until that user logs off). A taskkill
; without filters (Wine's answers 1 to /FI) ends the copies it may end.
!macro StopOwnService
  ReadEnvStr $0 USERNAME
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /FI "USERNAME eq $0" /IM cardscan-service.exe'
  Pop $0
  ${If} $0 == 1
    nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM cardscan-service.exe'
    Pop $0
  ${EndIf}
  Sleep 500
!macroend

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  ${GetParameters} $0
  StrCpy $AllUsers 0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  UserInfo::GetAccountType
  Pop $1
  ${If} $AllUsers == 0
  ${AndIf} $1 == "Admin"
    MessageBox MB_YESNO|MB_ICONQUESTION "Install ${PRODUCT} for every user of this computer?$\n(No: for you alone.)" /SD IDNO IDNO +2
    StrCpy $AllUsers 1
  ${EndIf}
  ${If} $AllUsers == 1
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP "Installing for every user needs an administrator." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
    ${If} $INSTDIR == ""
      !if "${ARCH}" == "win64"
        StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
      !else
        StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT}"
      !endif
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  !insertmacro StopOwnService
  !include "${LISTS}/install.nsh"
  ; Settings files: a user's own from an earlier installation stay as they are.
  SetOverwrite off
  !include "${LISTS}/settings.nsh"
  SetOverwrite on
  ; A new service settings file points the service at the simulators; an existing one is the
  ; user's (a real scanner's SDK, another port) and is left alone.
  ${IfNot} ${FileExists} "$INSTDIR\service\cardscan-service.ini"
    SetOutPath "$INSTDIR\service"
    File "/oname=cardscan-service.ini" "${LISTS}/cardscan-service.ini"
    WriteINIStr "$INSTDIR\service\cardscan-service.ini" "scanner" "folder" "$INSTDIR\simulators"
    WriteINIStr "$INSTDIR\service\cardscan-service.ini" "reader" "folder" "$INSTDIR\simulators"
  ${EndIf}

  ; The demo program saves the scanned images here. Under Program Files (an installation for every
  ; user) the folder stays writable by administrators only, as the rest of the program's folder:
  ; one that every user could write would let one user change what another user's copy reads.
  CreateDirectory "$INSTDIR\KV27DLLDemo_VC\Images\bmp"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The service runs in the user's session, started at log-on (every user's when installed for
  ; every user): see service/README.md, "Windows".
  WriteRegStr SHCTX "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\service\cardscan-service.exe" --quiet'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  ; Installed for every user when the machine's uninstall entry names this folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ${GetParameters} $0
  StrCpy $RemoveSettings 0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveSettings 1
  ${Else}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Remove the settings files too?" /SD IDNO IDNO +2
    StrCpy $RemoveSettings 1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro StopOwnService
  DeleteRegValue SHCTX "${RUN_KEY}" "${RUN_VALUE}"
  !include "${LISTS}/uninstall.nsh"
  ${If} $RemoveSettings == 1
    !include "${LISTS}/unsettings.nsh"
    Delete "$INSTDIR\service\cardscan-service.ini"
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  ; Folders go when empty: files the user put there, and kept settings, keep theirs. The demo
  ; program's images are the operator's and stay.
  RMDir "$INSTDIR\KV27DLLDemo_VC\Images\bmp"
  RMDir "$INSTDIR\KV27DLLDemo_VC\Images"
  !include "${LISTS}/folders.nsh"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
