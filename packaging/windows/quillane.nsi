; The Windows installer, quillane-<version>-setup.exe: the portable zip's folder, installed per
; machine under Program Files, with a Start-menu shortcut, an entry in Programs and Features and,
; when chosen, the folder on the machine's PATH for quillane-attach.exe. scripts/windows-build.sh
; makes it:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DFILES=files.nsh -DUNFILES=unfiles.nsh \
;            -DRESOURCES=<resources> -DOUTFILE=<setup.exe> quillane.nsi
;
; FILES installs each file of the folder, UNFILES removes each again and then each folder it made:
; both are written from the same listing, so the uninstaller takes away exactly what was installed.
; The users' logs are in their own %LOCALAPPDATA%\Quillane\Logs and stay.
;
; Silently: setup.exe /S [/ADDTOPATH] [/D=folder]   (/D= last, unquoted, as NSIS wants it)
;           uninstall.exe /S

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PUBLISHER "The Quillane developers"
!define SHORTCUT "Quillane 数据库附加"
!define UNINSTALLER "uninstall.exe"
; The entry in Programs and Features; the program reads its InstallLocation to know that it runs
; from the installed folder (log/log_folder.cpp).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillane"
!define ENV_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "Quillane ${VERSION}"
BrandingText "Quillane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quillane"
; A second installation goes where the first went, unless told otherwise.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!define MUI_ICON "${RESOURCES}\icons\quillane.ico"
!define MUI_UNICON "${RESOURCES}\icons\quillane.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
; What was done (the files, the PATH) stays on screen until the user goes on.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "Quillane"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright © 2026 ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "Quillane 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}.0"

; ---------------------------------------------------------------------------------------------
; The machine's Path. NSIS's own strings hold 1024 characters, and a Path is often longer: it is
; read, searched and written here through the registry API in buffers of its own, so that none of
; it is ever cut off.

; HKEY_LOCAL_MACHINE as a 64-bit handle (0x80000002, sign-extended).
!define HKLM_HANDLE -2147483646
!define KEY_READ_WRITE 0x2001F

Var PathKey   ; the open Environment key, 0 when it could not be opened
Var PathType  ; REG_EXPAND_SZ (2) or REG_SZ (1), kept as it was
Var PathOld   ; buffer: the value as it is
Var PathNew   ; buffer: the value to write; as large, with room for ";" + a folder and two ";"

!macro PATH_ACCESS UN
Function ${UN}ReadPath
    StrCpy $PathKey 0
    System::Call 'advapi32::RegOpenKeyExW(p ${HKLM_HANDLE}, w "${ENV_KEY}", i 0, i ${KEY_READ_WRITE}, *p .r1) i .r0'
    ${If} $0 != 0
        Return
    ${EndIf}
    StrCpy $PathKey $1
    System::Call 'advapi32::RegQueryValueExW(p $PathKey, w "Path", p 0, *i .r2, p 0, *i .r3) i .r0'
    ${If} $0 != 0
        ; No Path at all yet.
        StrCpy $2 2
        StrCpy $3 0
    ${EndIf}
    StrCpy $PathType $2
    ; Zero-filled: a registry string need not end with NUL.
    IntOp $4 $3 + 8192
    System::Alloc $4
    Pop $PathOld
    System::Alloc $4
    Pop $PathNew
    ${If} $3 > 0
        System::Call 'advapi32::RegQueryValueExW(p $PathKey, w "Path", p 0, p 0, p $PathOld, *i r3) i .r0'
    ${EndIf}
FunctionEnd

; Writes $PathNew; $0 is 0 when it was written.
Function ${UN}WritePath
    System::Call 'kernel32::lstrlenW(p $PathNew) i .r1'
    IntOp $1 $1 + 1
    IntOp $1 $1 * 2
    System::Call 'advapi32::RegSetValueExW(p $PathKey, w "Path", i 0, i $PathType, p $PathNew, i r1) i .r0'
    ${If} $0 == 0
        ; Programs started from now on (Explorer, a new console) see the new Path.
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
FunctionEnd

Function ${UN}ClosePath
    ${If} $PathKey != 0
        System::Free $PathOld
        System::Free $PathNew
        System::Call 'advapi32::RegCloseKey(p $PathKey)'
        StrCpy $PathKey 0
    ${EndIf}
FunctionEnd

; $PathNew := ";" + $PathOld + ";", so that every entry, the first and last too, is ";entry;".
Function ${UN}WrapPath
    StrCpy $9 ";"
    System::Call 'kernel32::lstrcpyW(p $PathNew, w r9)'
    System::Call 'kernel32::lstrcatW(p $PathNew, p $PathOld)'
    System::Call 'kernel32::lstrcatW(p $PathNew, w r9)'
FunctionEnd
!macroend
!insertmacro PATH_ACCESS ""
!insertmacro PATH_ACCESS "un."

; Appends $INSTDIR to the machine's Path unless it is there already, and records in the uninstall
; entry exactly what was appended (PathAppended), for the uninstaller to take back.
Function AddToPath
    Call ReadPath
    ${If} $PathKey == 0
        DetailPrint "无法打开系统环境变量，PATH 未改动。"
        Return
    ${EndIf}
    Call WrapPath
    StrCpy $9 ";$INSTDIR;"
    System::Call 'shlwapi::StrStrIW(p $PathNew, w r9) p .r0'
    ${If} $0 != 0
        ; Put there by the user or by hand: left as it is, and left on uninstalling.
        DetailPrint "PATH 中已有 $INSTDIR。"
        Call ClosePath
        Return
    ${EndIf}
    ; A separator before it, unless the value is empty or already ends with one.
    StrCpy $8 ";$INSTDIR"
    System::Call 'kernel32::lstrlenW(p $PathOld) i .r1'
    ${If} $1 == 0
        StrCpy $8 "$INSTDIR"
    ${Else}
        IntOp $2 $1 - 1
        IntOp $2 $2 * 2
        IntPtrOp $2 $PathOld + $2
        System::Call '*$2(&i2 .r3)'
        ${If} $3 == 59
            StrCpy $8 "$INSTDIR"
        ${EndIf}
    ${EndIf}
    System::Call 'kernel32::lstrcpyW(p $PathNew, p $PathOld)'
    System::Call 'kernel32::lstrcatW(p $PathNew, w r8)'
    Call WritePath
    ${If} $0 == 0
        WriteRegStr HKLM "${UNINSTALL_KEY}" "PathAppended" $8
        DetailPrint "已把 $INSTDIR 加入 PATH。"
    ${Else}
        DetailPrint "无法写入系统环境变量，PATH 未改动。"
    ${EndIf}
    Call ClosePath
FunctionEnd

; Takes back what AddToPath appended ($R0): cut off the end of the value where it still is, which
; gives back the value as it was; else the entry is taken out wherever it stands now.
Function un.RemoveFromPath
    Call un.ReadPath
    ${If} $PathKey == 0
        Return
    ${EndIf}
    System::Call 'kernel32::lstrlenW(p $PathOld) i .r1'
    StrLen $2 $R0
    ${If} $1 >= $2
        IntOp $3 $1 - $2
        IntOp $3 $3 * 2
        IntPtrOp $3 $PathOld + $3
        System::Call 'kernel32::lstrcmpiW(p r3, w R0) i .r0'
        ${If} $0 == 0
            System::Call '*$3(&i2 0)'
            System::Call 'kernel32::lstrcpyW(p $PathNew, p $PathOld)'
            Call un.WritePath
            Call un.ClosePath
            Return
        ${EndIf}
    ${EndIf}
    Call un.WrapPath
    StrCpy $9 ";$INSTDIR;"
    System::Call 'shlwapi::StrStrIW(p $PathNew, w r9) p .r4'
    ${If} $4 == 0
        ; Taken out by someone already.
        Call un.ClosePath
        Return
    ${EndIf}
    ; Remove ";$INSTDIR" at $4 by moving the rest (and its NUL) over it.
    StrLen $5 ";$INSTDIR"
    IntOp $5 $5 * 2
    IntPtrOp $6 $4 + $5
    System::Call 'kernel32::lstrlenW(p r6) i .r7'
    IntOp $7 $7 + 1
    IntOp $7 $7 * 2
    System::Call 'kernel32::RtlMoveMemory(p r4, p r6, p r7)'
    ; Then the two semicolons WrapPath added: the last one is cut, the value starts after the first.
    System::Call 'kernel32::lstrlenW(p $PathNew) i .r1'
    IntOp $1 $1 - 1
    IntOp $1 $1 * 2
    IntPtrOp $1 $PathNew + $1
    System::Call '*$1(&i2 0)'
    IntPtrOp $1 $PathNew + 2
    System::Call 'kernel32::lstrcpyW(p $PathOld, p r1)'
    System::Call 'kernel32::lstrcpyW(p $PathNew, p $PathOld)'
    Call un.WritePath
    Call un.ClosePath
FunctionEnd

; ---------------------------------------------------------------------------------------------

; An earlier installation, wherever it went, is removed first by its own uninstaller: no file of
; it stays behind, and its PATH entry is taken back before this one's is made.
Function RemovePrevious
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == ""
    ${OrIfNot} ${FileExists} "$0\${UNINSTALLER}"
        Return
    ${EndIf}
    DetailPrint "卸载 $0 中的旧版本"
    ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
    ${If} $1 != 0
        Abort "无法卸载 $0 中的旧版本。"
    ${EndIf}
    ; Run in place (_?=), the uninstaller cannot delete itself.
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
FunctionEnd

; The outermost folder above $INSTDIR that the installation makes (C:\工具 of C:\工具\Quillane when
; there is no C:\工具 yet), recorded for the uninstaller as FoldersMadeFrom; nothing when
; $INSTDIR's parent is there already.
Function RecordFoldersToMake
    StrCpy $0 "$INSTDIR"
    StrCpy $2 ""
    ${Do}
        ${GetParent} $0 $1
        ${If} $1 == ""
        ${OrIf} ${FileExists} "$1\*.*"
            ${ExitDo}
        ${EndIf}
        StrCpy $2 $1
        StrCpy $0 $1
    ${Loop}
    ${If} $2 != ""
        WriteRegStr HKLM "${UNINSTALL_KEY}" "FoldersMadeFrom" $2
    ${EndIf}
FunctionEnd

Section "Quillane（必需）" SecProgram
    SectionIn RO
    Call RemovePrevious
    Call RecordFoldersToMake
    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ; Started from the menu, the window begins in its own folder, as when it is double-clicked.
    CreateShortCut "$SMPROGRAMS\${SHORTCUT}.lnk" "$INSTDIR\quillane.exe" "" "$INSTDIR\quillane.exe" 0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${SHORTCUT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillane.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "把 quillane-attach 加入 PATH（命令提示符中可直接运行）" SecPath
    Call AddToPath
SectionEnd

Function .onInit
    SetShellVarContext all
    SetRegView 64
    ; /ADDTOPATH ticks the PATH choice, for silent installations above all.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/ADDTOPATH" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecPath}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${SHORTCUT}.lnk"
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "PathAppended"
    ${If} $R0 != ""
        Call un.RemoveFromPath
    ${EndIf}
    !include "${UNFILES}"
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Only when empty: whatever else someone put there stays.
    RMDir "$INSTDIR"
    ; And the folders above it that the installation made, again only when empty.
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "FoldersMadeFrom"
    ${If} $1 != ""
        StrLen $2 $1
        StrCpy $0 "$INSTDIR"
        ${Do}
            ${GetParent} $0 $0
            StrLen $3 $0
            ${If} $3 < $2
                ${ExitDo}
            ${EndIf}
            RMDir "$0"
        ${LoopUntil} $0 == $1
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
