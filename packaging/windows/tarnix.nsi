; The Tarnix setup for 64-bit Windows, made by scripts/windows-package:
;   makensis -DVERSION=x.y.z -DFILES=files.nsh -DOUTFILE=Tarnix-x.y.z-setup.exe
;            -DLICENSE_FILE=LICENSE.txt [-DWINDOW] tarnix.nsi
; FILES holds two macros made from the packed folder: TarnixInstallFiles
; (SetOutPath and File lines) and TarnixRemoveFiles (Delete and RMDir lines),
; so that the setup installs the same files as the zip and the uninstaller
; removes exactly those. WINDOW is defined when tarnix.exe is among them.
;
; /S installs (and uninstall.exe /S removes) without a window. The setup
; writes no settings: the installed programs keep theirs in %APPDATA%\Tarnix.

!ifndef VERSION
  !error "VERSION is not defined: scripts/windows-package makes the setup"
!endif
!ifndef FILES
  !error "FILES is not defined: scripts/windows-package makes the setup"
!endif
!ifndef OUTFILE
  !error "OUTFILE is not defined: scripts/windows-package makes the setup"
!endif
!ifndef LICENSE_FILE
  !error "LICENSE_FILE is not defined: scripts/windows-package makes the setup"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnix"

Name "Tarnix ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tarnix"
BrandingText "Tarnix ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Tarnix"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Tarnix ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL-3.0-or-later"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "${FILES}"

!define MUI_ABORTWARNING
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Tarnix is free software: you may use it without accepting this licence, which sets the terms for passing it on or changing it."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Tarnix"
  SectionIn RO
  !insertmacro TarnixInstallFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef WINDOW
  CreateShortcut "$SMPROGRAMS\Tarnix.lnk" "$INSTDIR\tarnix.exe"
!endif

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tarnix"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tarnix developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef WINDOW
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarnix.exe"
!endif
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  !insertmacro TarnixRemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files of the user's own stay, and their folder with them.
  RMDir "$INSTDIR"
!ifdef WINDOW
  Delete "$SMPROGRAMS\Tarnix.lnk"
!endif
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
