; The installer of velkor.exe, made with NSIS (makensis) by the dist target:
; for the user who runs it, without administrator rights. It puts the
; programs, the archiver libraries, the documentation (HTML) and the
; examples into %LOCALAPPDATA%\Programs\Velkor, a Start menu entry for
; velkor.exe, and the association of .vks files (open runs them, edit opens
; them in Notepad, our icon shows); its uninstaller takes all of it away
; again. /S installs and uninstalls without a question. It speaks Japanese
; on a Japanese Windows and English elsewhere.
;
; A running velkor.exe (it stays in the notification area after a script)
; holds its files: both ask it to close and wait for it; one that does not
; close (a dialog of a script still open) is named in a box with Retry,
; and a silent install or uninstall then fails with status 2.
;
; Defined by the caller: VERSION, STAGE (the folder of the files),
; FILES (an include with the File and Delete lines for them), ICON,
; OUTFILE, SIZE_KB (the installed size).

Unicode true
!include LogicLib.nsh
!include MUI2.nsh
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "Velkor ${VERSION}"
OutFile "${OUTFILE}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Velkor"
ShowInstDetails nevershow
ShowUninstDetails nevershow
; A file that cannot be replaced is an error, never skipped in silence.
AllowSkipFiles off

VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "Velkor"
VIAddVersionKey /LANG=0 "CompanyName" "The Velkor authors"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026-2027 The Velkor authors, MIT License"
VIAddVersionKey /LANG=0 "FileDescription" "Velkor ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "OriginalFilename" "velkor-${VERSION}-setup.exe"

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
  WriteRegStr ${ROOT} "${CLASSES}\${SCRIPT_CLASS}\shell\edit\command" "" '"$WINDIR\system32\notepad.exe" "%1"'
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

; Asks every running velkor.exe to close, as 終了 does, and waits for it;
; one still running after ten seconds is named, with Retry. Without a
; yes from the user (or silently) the setup ends with status 2.
!macro CloseRunning UN
Function ${UN}CloseRunning
  again:
    FindWindow $0 "VksWndClass" ""
    ${If} $0 == 0
      Return
    ${EndIf}
    System::Call 'user32::PostMessageW(p r0, i 0x0010, p 0, p 0)' ; WM_CLOSE
    StrCpy $1 0
    ${Do}
      Sleep 200
      IntOp $1 $1 + 1
      FindWindow $0 "VksWndClass" ""
      ${IfThen} $0 == 0 ${|} ${ExitDo} ${|}
    ${LoopUntil} $1 >= 50
    ${If} $0 == 0
      Sleep 500 ; the process lets go of its files once its window is gone
      Goto again
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(VelkorRunning)" /SD IDCANCEL IDRETRY again
    SetErrorLevel 2
    Quit
FunctionEnd
!macroend
!insertmacro CloseRunning ""
!insertmacro CloseRunning "un."

Function .onInit
  Call CloseRunning
FunctionEnd

Function un.onInit
  Call un.CloseRunning
FunctionEnd

!define MUI_FINISHPAGE_RUN "$INSTDIR\velkor.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.html"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for a Windows that speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString VelkorRunning ${LANG_ENGLISH} "Velkor is running and did not close (a script may have a dialog open). Close Velkor, then choose Retry."
LangString VelkorRunning ${LANG_JAPANESE} "Velkor が実行中で、終了しませんでした (スクリプトのダイアログが開いているかもしれません)。Velkor を終了してから [再試行] を選んでください。"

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
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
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
  ; Only the files the installer put there; a folder that holds anything
  ; else stays.
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The entry goes only with the program: while a file of it is left,
  ; the entry stays to remove it later.
  ${IfNot} ${FileExists} "$INSTDIR\velkor.exe"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${Else}
    SetErrorLevel 2
  ${EndIf}
  System::Call '${ASSOCIATIONS_CHANGED}'
SectionEnd
