// quillane-probe.exe: what the Wine tests ask of Windows itself, printed as UTF-8 lines so that a
// shell script can compare them (Wine's own reg.exe writes a pipe in the ANSI code page).
//
//   quillane-probe.exe value KEY NAME      the value's type and text ("REG_SZ\t…", "REG_DWORD\t…")
//   quillane-probe.exe values KEY          every value of the key, "NAME\tTYPE\tTEXT"; 1 if no key
//   quillane-probe.exe shortcut LNK        the shortcut's target, arguments, folder and icon
//   quillane-probe.exe children TITLE      each native window inside the top-level window TITLE:
//                                          "left top width height", in pixels of its client area
//   quillane-probe.exe clipboard           the clipboard's text
//
// KEY is written as reg.exe takes it: "HKLM\Software\…" or "HKCU\…".
#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

namespace {

void Write(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

bool OpenKey(const std::wstring& path, HKEY* key) {
    const size_t slash = path.find(L'\\');
    const std::wstring root = path.substr(0, slash);
    const std::wstring rest = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
    HKEY base = root == L"HKLM"   ? HKEY_LOCAL_MACHINE
                : root == L"HKCU" ? HKEY_CURRENT_USER
                                  : nullptr;
    return base != nullptr &&
           RegOpenKeyExW(base, rest.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key) == ERROR_SUCCESS;
}

std::wstring ValueText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::wstring text(reinterpret_cast<const wchar_t*>(data.data()),
                              size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') {
                text.pop_back();
            }
            return (type == REG_SZ ? L"REG_SZ\t" : L"REG_EXPAND_SZ\t") + text;
        }
        case REG_DWORD:
            return L"REG_DWORD\t" + std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
        default:
            return L"type " + std::to_wstring(type);
    }
}

int Value(const std::wstring& keyPath, const std::wstring& name) {
    HKEY key = nullptr;
    if (!OpenKey(keyPath, &key)) {
        return 1;
    }
    DWORD type = 0;
    DWORD size = 0;
    int status = 1;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size + sizeof(wchar_t));
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) ==
            ERROR_SUCCESS) {
            Write(ValueText(type, data, size) + L"\n");
            status = 0;
        }
    }
    RegCloseKey(key);
    return status;
}

int Values(const std::wstring& keyPath) {
    HKEY key = nullptr;
    if (!OpenKey(keyPath, &key)) {
        return 1;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> data(size + sizeof(wchar_t));
        nameLength = 16384;
        RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
        Write(std::wstring(name, nameLength) + L"\t" + ValueText(type, data, size) + L"\n");
    }
    RegCloseKey(key);
    return 0;
}

int Shortcut(const std::wstring& path) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        return 2;
    }
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t arguments[MAX_PATH] = {};
        wchar_t folder[MAX_PATH] = {};
        wchar_t icon[MAX_PATH] = {};
        int iconIndex = 0;
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
        link->GetArguments(arguments, MAX_PATH);
        link->GetWorkingDirectory(folder, MAX_PATH);
        link->GetIconLocation(icon, MAX_PATH, &iconIndex);
        Write(L"target\t" + std::wstring(target) + L"\narguments\t" + arguments + L"\nfolder\t" +
              folder + L"\nicon\t" + icon + L"," + std::to_wstring(iconIndex) + L"\n");
        status = 0;
    }
    if (file != nullptr) {
        file->Release();
    }
    link->Release();
    return status;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM top) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, reinterpret_cast<HWND>(top), reinterpret_cast<POINT*>(&rect), 2);
    Write(std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" " +
          std::to_wstring(rect.right - rect.left) + L" " + std::to_wstring(rect.bottom - rect.top) +
          L"\n");
    return TRUE;
}

int Children(const std::wstring& title) {
    const HWND top = FindWindowW(nullptr, title.c_str());
    if (top == nullptr) {
        return 1;
    }
    EnumChildWindows(top, PrintChild, reinterpret_cast<LPARAM>(top));
    return 0;
}

int Clipboard() {
    if (!OpenClipboard(nullptr)) {
        return 1;
    }
    int status = 1;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            Write(std::wstring(text) + L"\n");
            GlobalUnlock(data);
            status = 0;
        }
    }
    CloseClipboard();
    return status;
}

}  // namespace

int main() {
    // Pixels as they are on the screen, whatever its density: no scaling of coordinates.
    SetProcessDPIAware();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring verb = argc > 1 ? argv[1] : L"";
    if (verb == L"value" && argc == 4) {
        return Value(argv[2], argv[3]);
    }
    if (verb == L"values" && argc == 3) {
        return Values(argv[2]);
    }
    if (verb == L"shortcut" && argc == 3) {
        return Shortcut(argv[2]);
    }
    if (verb == L"children" && argc == 3) {
        return Children(argv[2]);
    }
    if (verb == L"clipboard" && argc == 2) {
        return Clipboard();
    }
    Write(L"usage: quillane-probe.exe value|values|shortcut|children|clipboard …\n");
    return 2;
}
