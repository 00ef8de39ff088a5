; The family's 64-bit Windows installer: the VST3 bundles into the standard VST3 folder, one
; component per plug-in, and an uninstaller that takes away only the bundles it put there.
; Built by scripts/build-windows.sh:
;   makensis -DOV_FAMILY=<build>/resources/installer/family.nsh -DOV_BUNDLES=<build>/bundles
;            -DOV_OUT_DIR=<build>/installer OrvaneAudio.nsi
; Silent use: "<Name> <version> Setup.exe" /S [/COMPONENTS=EQ,Compressor]. The uninstaller lives in
; Program Files\<maker>, and its uninstall entry's QuietUninstallString runs it silently.
; Presets and appearance.xml under %APPDATA%\Orvane Audio belong to the user: nothing here
; touches them.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
; zlib: a fifth of lzma's build time, for a file a third larger.
SetCompressor zlib

!include "${OV_FAMILY}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define OV_NAME "${OV_VENDOR} Plug-ins"
!define OV_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${OV_NAME}"
!define OV_UNINSTALLER "Uninstall ${OV_NAME}.exe"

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

!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose the plug-ins to install. They go into the standard VST3 folder ($INSTDIR), where hosts look for them."
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; One section per plug-in. An existing bundle is removed first, so an update leaves nothing of
; the older version inside it; the value Plugin.<key> records that the bundle is ours.
!macro OV_PLUGIN_SECTION key name
    Section "${name}" sec_${key}
        SetOutPath "$INSTDIR"
        RMDir /r "$INSTDIR\${name}.vst3"
        SetOutPath "$INSTDIR\${name}.vst3"
        File /r "${OV_BUNDLES}/${name}.vst3/*"
        WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}" "${name}.vst3"
    SectionEnd
!macroend
!insertmacro OV_FOR_EACH_PLUGIN OV_PLUGIN_SECTION

Var installedKB

!macro OV_ADD_SIZE key name
    ReadRegStr $0 HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}"
    ${If} $0 != ""
        ${GetSize} "$INSTDIR\${name}.vst3" "/S=0K" $1 $2 $3
        IntOp $installedKB $installedKB + $1
    ${EndIf}
!macroend

Section "-Register"
    SetOutPath "$PROGRAMFILES64\${OV_VENDOR}"
    WriteUninstaller "$PROGRAMFILES64\${OV_VENDOR}\${OV_UNINSTALLER}"
    WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "DisplayName" "${OV_NAME}"
    WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "Publisher" "${OV_VENDOR}"
    WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "DisplayVersion" "${OV_VERSION}"
    WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "UninstallString" '"$PROGRAMFILES64\${OV_VENDOR}\${OV_UNINSTALLER}"'
    WriteRegStr HKLM "${OV_UNINSTALL_KEY}" "QuietUninstallString" '"$PROGRAMFILES64\${OV_VENDOR}\${OV_UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${OV_UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${OV_UNINSTALL_KEY}" "NoRepair" 1
    StrCpy $installedKB 0
    !insertmacro OV_FOR_EACH_PLUGIN OV_ADD_SIZE
    WriteRegDWORD HKLM "${OV_UNINSTALL_KEY}" "EstimatedSize" $installedKB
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
    ReadRegStr $0 HKLM "${OV_UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        ReadRegStr $1 HKLM "${OV_UNINSTALL_KEY}" "InstallLocation"
        ${If} $1 != ""
            StrCpy $INSTDIR $1
        ${EndIf}
        MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${OV_NAME} $0 is installed in $INSTDIR. Setup replaces the plug-ins you choose with version ${OV_VERSION}; your presets and settings stay as they are." /SD IDOK IDOK keep
        Quit
    keep:
    ${EndIf}
FunctionEnd

; Removes the bundles the installer recorded, and nothing else in the VST3 folder. A bundle that
; cannot be removed (a host still has it open) keeps its record and the uninstaller, so running
; the uninstaller again later finishes the job.
Var vst3Folder
Var leftBehind

!macro OV_REMOVE_PLUGIN key name
    ReadRegStr $0 HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}"
    ${If} $0 != ""
        RMDir /r "$vst3Folder\${name}.vst3"
        ${If} ${FileExists} "$vst3Folder\${name}.vst3\*.*"
            DetailPrint "Could not remove $vst3Folder\${name}.vst3"
            StrCpy $leftBehind "$leftBehind$\r$\n${name}"
        ${Else}
            DeleteRegValue HKLM "${OV_UNINSTALL_KEY}" "Plugin.${key}"
        ${EndIf}
    ${EndIf}
!macroend

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    ReadRegStr $vst3Folder HKLM "${OV_UNINSTALL_KEY}" "InstallLocation"
    ${If} $vst3Folder == ""
        StrCpy $vst3Folder "$COMMONFILES64\VST3"
    ${EndIf}
    StrCpy $leftBehind ""
    !insertmacro OV_FOR_EACH_PLUGIN OV_REMOVE_PLUGIN
    ${If} $leftBehind != ""
        MessageBox MB_ICONEXCLAMATION "These plug-ins could not be removed; close every program that uses them, then uninstall again:$leftBehind" /SD IDOK
        SetErrorLevel 1
        Return
    ${EndIf}
    DeleteRegKey HKLM "${OV_UNINSTALL_KEY}"
    Delete "$INSTDIR\${OV_UNINSTALLER}"
    RMDir "$INSTDIR"
SectionEnd
