; The family's 64-bit Windows installer: the VST3 bundles into the standard VST3 folder, one
; component per plug-in, and an uninstaller that takes away only the bundles it put there.
; Built by scripts/build-windows.sh:
;   makensis -DOV_FAMILY=<build>/resources/installer/family.nsh
;            -DOV_BUNDLE_FILES=<build>/resources/installer/bundle-files.nsh
;            -DOV_BUNDLES=<build>/bundles -DOV_OUT_DIR=<build>/installer OrvaneAudio.nsi
; Silent use: "<Name> <version> Setup.exe" /S [/COMPONENTS=EQ,Compressor]. The uninstaller lives in
; Program Files\<maker>, and its uninstall entry's QuietUninstallString runs it silently, in place,
; so its exit code is its own.
; Exit codes of Setup: 0 installed; 2 an unknown component was named; 3 a file could not be
; written (a host holds a plug-in open, or the folder cannot be written): nothing was changed;
; 740 not run as an administrator. Of the uninstaller: 0 removed; 1 a plug-in could not be
; removed (a host holds it open): it stays recorded, and running the uninstaller again finishes.
; Presets and appearance.xml under %APPDATA%\Orvane Audio belong to the user: nothing here
; touches them.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
; zlib: a fifth of lzma's build time, for a file a third larger.
SetCompressor zlib

!include "${OV_FAMILY}"
; OV_FOR_EACH_BUNDLE_FILE: each file of each bundle, as (name, path inside the bundle, its folder,
; the path with forward slashes).
!include "${OV_BUNDLE_FILES}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

; makensis works in this file's folder.
!ifndef OV_LICENSE
    !define OV_LICENSE "../../LICENSE"
!endif

!define OV_NAME "${OV_VENDOR} Plug-ins"
!define OV_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${OV_NAME}"
!define OV_UNINSTALLER "Uninstall ${OV_NAME}.exe"
!define OV_UNINSTALLER_FOLDER "$PROGRAMFILES64\${OV_VENDOR}"
; Beside each bundle while it is replaced: the new one written whole, and the old one moved aside.
!define OV_NEW ".ov-new"
!define OV_OLD ".ov-old"

Name "${OV_NAME}"
OutFile "${OV_OUT_DIR}/${OV_NAME} ${OV_VERSION} Setup.exe"
InstallDir "$COMMONFILES64\VST3"
BrandingText "${OV_NAME} ${OV_VERSION}"

VIProductVersion "${OV_VERSION}.0"
VIAddVersionKey "ProductName" "${OV_NAME}"
VIAddVersionKey "CompanyName" "${OV_VENDOR}"
VIAddVersionKey "FileDescription" "${OV_NAME} ${OV_VERSION} Setup"
VIAddVersionKey "FileVersion" "${OV_VERSION}"
VIAddVersionKey "ProductVersion" "${OV_VERSION}"
; No copyright line of its own: the About page of each plug-in carries the notices.
!pragma warning disable 9100

; A file that cannot be written sets the error flag, where NSIS's own message would offer to skip
; it; every write below checks the flag.
SetOverwrite try

; The GPL asks for no acceptance: the page shows the licence, and Next goes on.
!define MUI_LICENSEPAGE_TEXT_TOP "The plug-ins are free software under this licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to install or use the plug-ins; it gives you the right to copy, change and share them on its terms. Click Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${OV_LICENSE}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose the plug-ins to install. They go into the standard VST3 folder ($INSTDIR), where hosts look for them."
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
; The uninstaller's $INSTDIR is the VST3 folder (un.onInit), so the page names where the bundles go from.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "The plug-ins Setup installed are removed from this VST3 folder. Your presets, settings and other makers' plug-ins stay."
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Removing from:"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var ovPath   ; what a write that failed names
Var ovBundle ; the bundle folder worked on
Var ovFree   ; 1 while no file of $ovBundle is held open
Var ovFresh  ; 1 when no version of the family was installed
Var ovFailed ; 1 when a step since it was cleared failed
Var installedKB

; 1: the old bundle was moved aside for the new one, 2: the new one is where there was none.
!macro OV_DECLARE_STATE key name
    Var ovSwapped_${key}
!macroend
!insertmacro OV_FOR_EACH_PLUGIN OV_DECLARE_STATE

;--------------------------------------------------------------------------------------------------
; Shared by Setup and the uninstaller.

; Testing the error flag clears it: a step that checks more than once keeps the answer here.
!macro OV_NOTE_ERRORS
    ${IfThen} ${Errors} ${|} StrCpy $ovFailed 1 ${|}
!macroend

; A file of the bundle $ovBundle that a program holds open cannot be opened for writing: a host
; holds its module so (a loaded DLL cannot be written either). A file that is not there is free.
!macro OV_PROBE_FILE bundle rel dir src
    !if "${bundle}" == "${OV_CURRENT}"
        ${If} ${FileExists} "$ovBundle\${rel}"
            ClearErrors
            FileOpen $R9 "$ovBundle\${rel}" a
            ${If} ${Errors}
                StrCpy $ovFree 0
                StrCpy $ovPath "$ovBundle\${rel}"
            ${Else}
                FileClose $R9
            ${EndIf}
        ${EndIf}
    !endif
!macroend

!macro OV_PROBE_BUNDLE name
    StrCpy $ovFree 1
    !define OV_CURRENT "${name}"
    !insertmacro OV_FOR_EACH_BUNDLE_FILE OV_PROBE_FILE
    !undef OV_CURRENT
!macroend

;--------------------------------------------------------------------------------------------------
; Setup. Each chosen bundle is first written whole beside the old one ("<name>.vst3.ov-new"); once
; all are written and no old one is held open, each old bundle is moved aside and the new one
; takes its name, then the uninstall entry records them. A failure at any step offers Retry and
; Cancel; Cancel puts everything back as it was.

; Writing stops here until the user retries; Cancel (a silent install's answer) ends Setup.
Function OvAskRetry
    DetailPrint "Could not write $ovPath"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Setup cannot write$\r$\n$\r$\n$ovPath$\r$\n$\r$\nClose your DAW and every other program that may use the plug-ins, then click Retry. Cancel stops Setup and leaves the plug-ins as they were." /SD IDCANCEL IDRETRY retry
    Call OvRollBack
    SetErrorLevel 3
    Abort "Setup stopped; the plug-ins are as they were."
retry:
FunctionEnd

!macro OV_ROLL_BACK key name
    StrCpy $ovBundle "$INSTDIR\${name}.vst3"
    RMDir /r "$ovBundle${OV_NEW}"
    ${If} $ovSwapped_${key} == 1
        RMDir /r "$ovBundle"
        Rename "$ovBundle${OV_OLD}" "$ovBundle"
    ${ElseIf} $ovSwapped_${key} == 2
        RMDir /r "$ovBundle"
        DeleteRegValue HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}"
    ${EndIf}
    StrCpy $ovSwapped_${key} 0
!macroend

Function OvRollBack
    !insertmacro OV_FOR_EACH_PLUGIN OV_ROLL_BACK
    ${If} $ovFresh == 1
        DeleteRegKey HKLM "${OV_UNINSTALL_KEY}"
        Delete "${OV_UNINSTALLER_FOLDER}\${OV_UNINSTALLER}"
        RMDir "${OV_UNINSTALLER_FOLDER}"
    ${EndIf}
FunctionEnd

!macro OV_STAGE_FILE bundle rel dir src
    !if "${bundle}" == "${OV_CURRENT}"
        StrCpy $ovPath "$ovBundle${OV_NEW}\${rel}"
        ${Do}
            ClearErrors
            CreateDirectory "$ovBundle${OV_NEW}\${dir}"
            File "/oname=$ovPath" "${OV_BUNDLES}/${bundle}.vst3/${src}"
            ${IfNotThen} ${Errors} ${|} ${ExitDo} ${|}
            Call OvAskRetry
        ${Loop}
    !endif
!macroend

; What an earlier Setup left beside a bundle (it stopped, or a host held the older version).
!macro OV_CLEAR_BESIDE suffix
    ${Do}
        RMDir /r "$ovBundle${suffix}"
        ${IfNotThen} ${FileExists} "$ovBundle${suffix}\*.*" ${|} ${ExitDo} ${|}
        StrCpy $ovPath "$ovBundle${suffix}"
        Call OvAskRetry
    ${Loop}
!macroend

; One section per plug-in: it writes the new bundle beside the old; the value Plugin.<key>
; records that the bundle is ours.
!macro OV_PLUGIN_SECTION key name
    Section "${name}" sec_${key}
        StrCpy $ovBundle "$INSTDIR\${name}.vst3"
        !insertmacro OV_CLEAR_BESIDE "${OV_NEW}"
        !insertmacro OV_CLEAR_BESIDE "${OV_OLD}"
        !define OV_CURRENT "${name}"
        !insertmacro OV_FOR_EACH_BUNDLE_FILE OV_STAGE_FILE
        !undef OV_CURRENT
    SectionEnd
!macroend
!insertmacro OV_FOR_EACH_PLUGIN OV_PLUGIN_SECTION

!macro OV_WAIT_UNTIL_FREE key name
    ${If} ${SectionIsSelected} ${sec_${key}}
        StrCpy $ovBundle "$INSTDIR\${name}.vst3"
        ${Do}
            !insertmacro OV_PROBE_BUNDLE "${name}"
            ${IfThen} $ovFree == 1 ${|} ${ExitDo} ${|}
            Call OvAskRetry
        ${Loop}
    ${EndIf}
!macroend

; The old bundle moved aside, the new one in its place; when the new one cannot move in, the old
; one goes back (an old one aside that could not come back stays state 1, for the roll-back).
!macro OV_SWAP key name
    ${If} ${SectionIsSelected} ${sec_${key}}
        StrCpy $ovBundle "$INSTDIR\${name}.vst3"
        ${Do}
            StrCpy $ovFailed 0
            ${If} ${FileExists} "$ovBundle\*.*"
                ClearErrors
                Rename "$ovBundle" "$ovBundle${OV_OLD}"
                !insertmacro OV_NOTE_ERRORS
                ${IfThen} $ovFailed == 0 ${|} StrCpy $ovSwapped_${key} 1 ${|}
            ${ElseIf} $ovSwapped_${key} != 1
                StrCpy $ovSwapped_${key} 2
            ${EndIf}
            ${If} $ovFailed == 0
                ClearErrors
                Rename "$ovBundle${OV_NEW}" "$ovBundle"
                !insertmacro OV_NOTE_ERRORS
                ${If} $ovFailed == 1
                ${AndIf} $ovSwapped_${key} == 1
                    ClearErrors
                    Rename "$ovBundle${OV_OLD}" "$ovBundle"
                    ${IfNotThen} ${Errors} ${|} StrCpy $ovSwapped_${key} 0 ${|}
                ${ElseIf} $ovFailed == 1
                    StrCpy $ovSwapped_${key} 0
                ${EndIf}
            ${EndIf}
            ${IfThen} $ovFailed == 0 ${|} ${ExitDo} ${|}
            StrCpy $ovPath "$ovBundle"
            Call OvAskRetry
        ${Loop}
    ${EndIf}
!macroend

!macro OV_RECORD key name
    ${If} ${SectionIsSelected} ${sec_${key}}
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}" "${name}.vst3"
    ${EndIf}
!macroend

!macro OV_ADD_SIZE key name
    ReadRegStr $0 HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}"
    ${If} $0 != ""
    ${OrIf} ${SectionIsSelected} ${sec_${key}}
        ${GetSize} "$INSTDIR\${name}.vst3" "/S=0K" $1 $2 $3
        IntOp $installedKB $installedKB + $1
    ${EndIf}
!macroend

!macro OV_DROP_OLD key name
    ${If} $ovSwapped_${key} == 1
        RMDir /r "$INSTDIR\${name}.vst3${OV_OLD}"
        ${If} ${FileExists} "$INSTDIR\${name}.vst3${OV_OLD}\*.*"
            DetailPrint "The older ${name} stays in $INSTDIR\${name}.vst3${OV_OLD} until Setup or the uninstaller runs again."
        ${EndIf}
    ${EndIf}
!macroend

Section "-Commit"
    ; Nothing changes while a host holds a bundle that is replaced.
    !insertmacro OV_FOR_EACH_PLUGIN OV_WAIT_UNTIL_FREE

    ${Do}
        ClearErrors
        CreateDirectory "${OV_UNINSTALLER_FOLDER}"
        WriteUninstaller "${OV_UNINSTALLER_FOLDER}\${OV_UNINSTALLER}"
        ${IfNotThen} ${Errors} ${|} ${ExitDo} ${|}
        StrCpy $ovPath "${OV_UNINSTALLER_FOLDER}\${OV_UNINSTALLER}"
        Call OvAskRetry
    ${Loop}

    !insertmacro OV_FOR_EACH_PLUGIN OV_SWAP

    StrCpy $installedKB 0
    !insertmacro OV_FOR_EACH_PLUGIN OV_ADD_SIZE
    ; The version last: an entry that could not be written whole never names the new one.
    ${Do}
        ClearErrors
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "DisplayName" "${OV_NAME}"
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "Publisher" "${OV_VENDOR}"
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "DisplayIcon" "${OV_UNINSTALLER_FOLDER}\${OV_UNINSTALLER}"
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "UninstallString" '"${OV_UNINSTALLER_FOLDER}\${OV_UNINSTALLER}"'
        ; In place (_?=, the last argument): not the copy in TEMP that an uninstaller otherwise
        ; starts and leaves at once, so the caller gets the real exit code.
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "QuietUninstallString" '"${OV_UNINSTALLER_FOLDER}\${OV_UNINSTALLER}" /S _?=${OV_UNINSTALLER_FOLDER}'
        WriteRegDWORD HKLM "${OV_UNINSTALL_KEY}" "NoModify" 1
        WriteRegDWORD HKLM "${OV_UNINSTALL_KEY}" "NoRepair" 1
        WriteRegDWORD HKLM "${OV_UNINSTALL_KEY}" "EstimatedSize" $installedKB
        !insertmacro OV_FOR_EACH_PLUGIN OV_RECORD
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "DisplayVersion" "${OV_VERSION}"
        ${IfNotThen} ${Errors} ${|} ${ExitDo} ${|}
        StrCpy $ovPath "the uninstall entry HKLM\${OV_UNINSTALL_KEY}"
        Call OvAskRetry
    ${Loop}

    !insertmacro OV_FOR_EACH_PLUGIN OV_DROP_OLD
SectionEnd

; With no plug-in chosen there is nothing to install: the Install button waits for a choice.
!macro OV_COUNT_SELECTED key name
    ${If} ${SectionIsSelected} ${sec_${key}}
        IntOp $0 $0 + 1
    ${EndIf}
!macroend

Function .onSelChange
    StrCpy $0 0
    !insertmacro OV_FOR_EACH_PLUGIN OV_COUNT_SELECTED
    GetDlgItem $1 $HWNDPARENT 1
    ${If} $0 == 0
        EnableWindow $1 0
    ${Else}
        EnableWindow $1 1
    ${EndIf}
FunctionEnd

; /COMPONENTS=<key>,<key>...: only the plug-ins named are installed. An unknown name stops the
; installer before anything is written, rather than install less than was asked for.
Var componentFound

!macro OV_UNSELECT key name
    !insertmacro UnselectSection ${sec_${key}}
!macroend

!macro OV_SELECT_IF_NAMED key name
    ${If} $R4 == "${key}"
        !insertmacro SelectSection ${sec_${key}}
        StrCpy $componentFound 1
    ${EndIf}
!macroend

Function SelectNamedComponent
    StrCpy $componentFound 0
    !insertmacro OV_FOR_EACH_PLUGIN OV_SELECT_IF_NAMED
    ${If} $componentFound == 0
        MessageBox MB_ICONSTOP "There is no component named '$R4'." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd

Function SelectComponentsFromCommandLine
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/COMPONENTS=" $R1
    ${If} ${Errors}
        Return
    ${EndIf}
    !insertmacro OV_FOR_EACH_PLUGIN OV_UNSELECT
    StrCpy $R4 ""
    StrCpy $R5 0
    ${Do}
        StrCpy $R6 $R1 1 $R5
        ${If} $R6 == ","
        ${OrIf} $R6 == ""
            Call SelectNamedComponent
            ${IfThen} $R6 == "" ${|} ${ExitDo} ${|}
            StrCpy $R4 ""
        ${ElseIf} $R6 != " "
            StrCpy $R4 "$R4$R6"
        ${EndIf}
        IntOp $R5 $R5 + 1
    ${Loop}
FunctionEnd

Function .onInit
    SetRegView 64
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_ICONSTOP "${OV_NAME} installs into the standard VST3 folder, which needs an administrator's rights." /SD IDOK
        SetErrorLevel 740
        Quit
    ${EndIf}
    Call SelectComponentsFromCommandLine

    ; An update goes where the family already is, under the same uninstall entry.
    StrCpy $ovFresh 1
    ReadRegStr $0 HKLM "${OV_UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        StrCpy $ovFresh 0
        ReadRegStr $1 HKLM "${OV_UNINSTALL_KEY}" "InstallLocation"
        ${If} $1 != ""
            StrCpy $INSTDIR $1
        ${EndIf}
        MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${OV_NAME} $0 is installed in $INSTDIR. Setup replaces the plug-ins you choose with version ${OV_VERSION}; your presets and settings stay as they are." /SD IDOK IDOK keep
        Quit
    keep:
    ${EndIf}
FunctionEnd

;--------------------------------------------------------------------------------------------------
; The uninstaller. It removes the bundles Setup recorded, and nothing else in the VST3 folder. A
; bundle a host holds open is left whole and keeps its record, and so does the uninstaller, so
; running it again later finishes the job.
Var uninstallerFolder
Var leftBehind

!macro OV_REMOVE_PLUGIN key name
    ReadRegStr $0 HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}"
    ${If} $0 != ""
        StrCpy $ovBundle "$INSTDIR\${name}.vst3"
        RMDir /r "$ovBundle${OV_NEW}"
        RMDir /r "$ovBundle${OV_OLD}"
        !insertmacro OV_PROBE_BUNDLE "${name}"
        ; Moved aside first, so a bundle goes whole or stays whole.
        ${If} $ovFree == 1
        ${AndIf} ${FileExists} "$ovBundle\*.*"
            ClearErrors
            Rename "$ovBundle" "$ovBundle${OV_OLD}"
            ${If} ${Errors}
                StrCpy $ovFree 0
            ${Else}
                RMDir /r "$ovBundle${OV_OLD}"
            ${EndIf}
        ${EndIf}
        ${If} $ovFree == 1
        ${AndIfNot} ${FileExists} "$ovBundle${OV_OLD}\*.*"
        ${AndIfNot} ${FileExists} "$ovBundle\*.*"
            DeleteRegValue HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}"
        ${Else}
            DetailPrint "Could not remove $ovBundle"
            StrCpy $leftBehind "$leftBehind$\r$\n${name}"
        ${EndIf}
    ${EndIf}
!macroend

; Run as "<copy> /OVCLEANUP=<folder>": removes the uninstaller that started it once that one has
; ended (a program cannot delete its own file), then its folder if empty.
Function un.RemoveUninstaller
    StrCpy $R2 0
    ${Do}
        Delete "$R1\${OV_UNINSTALLER}"
        ${IfNotThen} ${FileExists} "$R1\${OV_UNINSTALLER}" ${|} ${ExitDo} ${|}
        IntOp $R2 $R2 + 1
        ${IfThen} $R2 >= 600 ${|} ${ExitDo} ${|}
        Sleep 100
    ${Loop}
    RMDir "$R1"
    Delete /REBOOTOK "$EXEPATH"
FunctionEnd

Function un.onInit
    SetRegView 64
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/OVCLEANUP=" $R1
    ${IfNot} ${Errors}
        Call un.RemoveUninstaller
        Quit
    ${EndIf}
    ; $INSTDIR is where the uninstaller was started from (its _?=); from here on it is the VST3
    ; folder, which the confirmation page names.
    StrCpy $uninstallerFolder $INSTDIR
    ReadRegStr $INSTDIR HKLM "${OV_UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$COMMONFILES64\VST3"
    ${EndIf}
FunctionEnd

Section "Uninstall"
    StrCpy $leftBehind ""
    !insertmacro OV_FOR_EACH_PLUGIN OV_REMOVE_PLUGIN
    ${If} $leftBehind != ""
        MessageBox MB_ICONEXCLAMATION "These plug-ins could not be removed; close every program that uses them, then uninstall again:$leftBehind" /SD IDOK
        SetErrorLevel 1
        Return
    ${EndIf}
    ClearErrors
    DeleteRegKey HKLM "${OV_UNINSTALL_KEY}"
    ${If} ${Errors}
        MessageBox MB_ICONEXCLAMATION "The uninstall entry HKLM\${OV_UNINSTALL_KEY} could not be removed." /SD IDOK
        SetErrorLevel 1
        Return
    ${EndIf}
    Delete "$uninstallerFolder\${OV_UNINSTALLER}"
    ${If} ${FileExists} "$uninstallerFolder\${OV_UNINSTALLER}"
        ; It runs from there (the quiet uninstall): a copy of it removes it once it has ended.
        GetTempFileName $R0
        Delete $R0
        StrCpy $R0 "$R0.exe"
        StrCpy $ovFailed 0
        ClearErrors
        CopyFiles /SILENT "$EXEPATH" "$R0"
        !insertmacro OV_NOTE_ERRORS
        ${If} $ovFailed == 0
            ClearErrors
            Exec '"$R0" /OVCLEANUP="$uninstallerFolder" _?=$TEMP'
            !insertmacro OV_NOTE_ERRORS
        ${EndIf}
        ${If} $ovFailed == 1
            Delete /REBOOTOK "$uninstallerFolder\${OV_UNINSTALLER}"
            RMDir /REBOOTOK "$uninstallerFolder"
        ${EndIf}
    ${Else}
        RMDir "$uninstallerFolder"
    ${EndIf}
SectionEnd
