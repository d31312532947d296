; The Windows installer: the programs in Program Files, a Start-menu entry, an uninstaller that
; removes what it installed and leaves the user's register (in the user's application-data folder)
; where it is. A 64-bit installer, as the programs are. makensis -DVERSION=… -DSOURCE=<laid-out folder> -DOUTFILE=… -DICON=…
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
Name "澜汀网络服务器管理系统"
Caption "澜汀网络服务器管理系统 ${VERSION} 安装"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\Kavro"
InstallDirRegKey HKLM "Software\Kavro" "InstallDir"
RequestExecutionLevel admin
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define UNINST "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavro"
!define MENU "$SMPROGRAMS\澜汀网络服务器管理系统"

Section "Kavro"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "${MENU}"
    CreateShortcut "${MENU}\澜汀网络服务器管理系统.lnk" "$INSTDIR\kavro.exe" "" "$INSTDIR\kavro.exe" 0
    CreateShortcut "${MENU}\卸载.lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "Software\Kavro" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINST}" "DisplayName" "澜汀网络服务器管理系统"
    WriteRegStr HKLM "${UNINST}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST}" "Publisher" "Kavro developers"
    WriteRegStr HKLM "${UNINST}" "DisplayIcon" "$INSTDIR\kavro.exe"
    WriteRegStr HKLM "${UNINST}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    ; Only what the installer put there: a db folder someone made beside the program stays.
    !include "${FILELIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "${MENU}\澜汀网络服务器管理系统.lnk"
    Delete "${MENU}\卸载.lnk"
    RMDir "${MENU}"
    DeleteRegKey HKLM "${UNINST}"
    DeleteRegKey HKLM "Software\Kavro"
SectionEnd
