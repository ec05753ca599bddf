; The installer of velkor.exe, made with NSIS (makensis) by the dist target:
; for the user who runs it, without administrator rights. It puts the
; programs, the archiver libraries and the documentation into
; %LOCALAPPDATA%\Programs\Velkor, a Start menu entry for velkor.exe, and
; the association of .vks files (open runs them, our icon shows); its
; uninstaller takes all of it away again. /S installs and uninstalls
; without a question.
;
; Defined by the caller: VERSION, STAGE (the folder of the files),
; FILES (an include with the File and Delete lines for them), ICON, OUTFILE.

Unicode true
!include LogicLib.nsh
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "Velkor ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Velkor"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define CLASSES "Software\Classes"
!define SCRIPT_CLASS "Velkor.Script"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkor"
; SHChangeNotify(SHCNE_ASSOCCHANGED): Explorer shows the new icon at once.
!define ASSOCIATIONS_CHANGED "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

; Windows shows a user's own classes (HKCU\Software\Classes) as part of
; HKEY_CLASSES_ROOT; Wine does not, so under Wine, where no rights keep a
; user from them, the association is written to the machine's classes too.
!macro Association ROOT
  WriteRegStr ${ROOT} "${CLASSES}\.vks" "" "${SCRIPT_CLASS}"
  WriteRegStr ${ROOT} "${CLASSES}\${SCRIPT_CLASS}" "" "Velkor script"
  WriteRegStr ${ROOT} "${CLASSES}\${SCRIPT_CLASS}\DefaultIcon" "" '"$INSTDIR\velkor.exe",0'
  WriteRegStr ${ROOT} "${CLASSES}\${SCRIPT_CLASS}\shell\open\command" "" '"$INSTDIR\velkor.exe" "%1"'
!macroend

; .vks is taken away only while it still names our class.
!macro NoAssociation ROOT
  ReadRegStr $0 ${ROOT} "${CLASSES}\.vks" ""
  StrCmp $0 "${SCRIPT_CLASS}" 0 +2
    DeleteRegKey ${ROOT} "${CLASSES}\.vks"
  DeleteRegKey ${ROOT} "${CLASSES}\${SCRIPT_CLASS}"
!macroend

; $0 := non-zero under Wine (its ntdll has wine_get_version).
!macro IsWine
  System::Call 'kernel32::GetModuleHandle(t "ntdll.dll") p .r1'
  System::Call 'kernel32::GetProcAddress(p r1, m "wine_get_version") p .r0'
!macroend

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !define INSTALL
  !include "${FILES}"
  !undef INSTALL
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Velkor.lnk" "$INSTDIR\velkor.exe" "" "$INSTDIR\velkor.exe" 0

  !insertmacro Association HKCU
  !insertmacro IsWine
  ${If} $0 != 0
    !insertmacro Association HKLM
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velkor ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Velkor authors"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\velkor.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  System::Call '${ASSOCIATIONS_CHANGED}'
SectionEnd

Section Uninstall
  SetShellVarContext current
  Delete "$SMPROGRAMS\Velkor.lnk"
  !insertmacro NoAssociation HKCU
  !insertmacro IsWine
  ${If} $0 != 0
    !insertmacro NoAssociation HKLM
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only the files the installer put there; a folder that holds anything
  ; else stays.
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  System::Call '${ASSOCIATIONS_CHANGED}'
SectionEnd
