; SPDX-License-Identifier: MIT
; The Windows installer: per machine, into Program Files, with a Start menu entry, the
; licence first, the firewall's inbound rule for the game's ports and an uninstaller that
; Windows lists among installed programs. Built by packaging/windows/package.sh, which
; passes VERSION, SOURCE_DIR (the folder the program runs from), ICON, LICENSE, OUT_FILE,
; and FILES / UNFILES (that folder's files, to install and to remove one by one).
;   setup.exe /S [/PUBLIC]            silent; /PUBLIC opens the ports on public networks too
;   uninstall.exe /S [/REMOVESETTINGS] silent; /REMOVESETTINGS removes the recent hosts too
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestSupportedOS Win10

!include MUI2.nsh
!include LogicLib.nsh
!include WinVer.nsh
!include x64.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define PRODUCT "Zenkaro Online"
!define PUBLISHER "Zenkaro Online developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SETTINGS_KEY "Software\zenkaro"
!define FIREWALL_RULE "${PRODUCT}"
!define GAME_PORT 30
!define ROUTER_PORT 30030
!define PAGE_PORT 8030

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1045 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1045 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "FileDescription" "Instalator gry ${PRODUCT}"
VIAddVersionKey /LANG=1045 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1045 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
Page custom FirewallPage FirewallPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\zenkaro.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Polish"

Var Profiles
Var PrivateBox
Var PublicBox

Function .onInit
  ${IfNot} ${RunningX64}
  ${OrIfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} wymaga 64-bitowego systemu Windows 10 lub 11." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; An upgrade goes where the earlier version is.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  StrCpy $Profiles "private,domain"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PUBLIC" $1
  ${IfNot} ${Errors}
    StrCpy $Profiles "private,domain,public"
  ${EndIf}
FunctionEnd

; As Windows' own prompt asks: private networks by default (a work computer's domain network
; among them), public ones only when chosen.
Function FirewallPage
  !insertmacro MUI_HEADER_TEXT "Zapora systemu Windows" "Na jakich sieciach znajomi mogą dołączać do Twoich gier?"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "Gospodarz gry przyjmuje połączenia TCP na porcie ${GAME_PORT} (gra z drugą kopią programu), ${ROUTER_PORT} (ten sam port gry, przekazany przez router z internetu) i ${PAGE_PORT} (strona, z której gra się w przeglądarce, i powrót do gry po zerwaniu połączenia). Instalator doda regułę zapory tylko dla tego programu i tych portów."
  Pop $0
  ${NSD_CreateCheckbox} 0 48u 100% 12u "Sieci prywatne, np. w domu lub w pracy"
  Pop $PrivateBox
  ${NSD_CreateCheckbox} 0 64u 100% 12u "Sieci publiczne, np. na lotnisku lub w kawiarni (niezalecane)"
  Pop $PublicBox
  ${If} $Profiles == "private,domain"
  ${OrIf} $Profiles == "private,domain,public"
    ${NSD_Check} $PrivateBox
  ${EndIf}
  ${If} $Profiles == "public"
  ${OrIf} $Profiles == "private,domain,public"
    ${NSD_Check} $PublicBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function FirewallPageLeave
  ${NSD_GetState} $PrivateBox $0
  ${NSD_GetState} $PublicBox $1
  StrCpy $Profiles ""
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Profiles "private,domain"
  ${EndIf}
  ${If} $1 == ${BST_CHECKED}
    ${If} $Profiles == ""
      StrCpy $Profiles "public"
    ${Else}
      StrCpy $Profiles "$Profiles,public"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "-${PRODUCT}"
  ; The earlier version's own uninstaller knows its files; it runs in place, and goes after.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zenkaro.exe" "" "$INSTDIR\zenkaro.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zenkaro.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ${If} $Profiles != ""
    nsExec::ExecToLog 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\zenkaro.exe" protocol=TCP localport=${GAME_PORT},${ROUTER_PORT},${PAGE_PORT} profile=$Profiles enable=yes'
    Pop $0
    ${If} $0 != 0
      DetailPrint "Nie udało się dodać reguły zapory ($0): system zapyta o nią przy pierwszej grze."
    ${EndIf}
  ${EndIf}
SectionEnd

Section /o "un.Ustawienia gracza (ostatnio wybierani gospodarze)" UnSettings
  DeleteRegKey HKCU "${SETTINGS_KEY}\zenkaro"
  DeleteRegKey /ifempty HKCU "${SETTINGS_KEY}"
SectionEnd

Section "-un.${PRODUCT}"
  nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}" program="$INSTDIR\zenkaro.exe"'
  Pop $0
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSettings} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
