#!/usr/bin/env bash
# Installs what building, running and testing Quillane needs on Debian 12, and the packages named
# on its command line (the Windows build's). Safe to run again: it only asks apt for packages that
# are missing, and refreshes the package lists first then.
set -euo pipefail

packages=(
    # build
    build-essential cmake pkg-config clang-format git
    qt6-base-dev qt6-base-dev-tools libgl-dev
    unixodbc-dev
    # the certificate checks FreeTDS gives no reason for are found out with its own GnuTLS
    libgnutls28-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # run: the ODBC driver manager and the FreeTDS driver, Qt's platform plugins, CJK fonts
    unixodbc odbcinst tdsodbc qt6-qpa-plugins fonts-noto-cjk
    # run: Qt's own texts (dialogs, buttons) in Chinese
    qt6-translations-l10n
    # the Debian package: building it, checking it, pressing a button in the installed window
    dpkg-dev lintian desktop-file-utils appstream xdotool
    # tests: Kerberos for the integrated login, FreeTDS's own client, a display for the window
    libkrb5-dev krb5-kdc krb5-admin-server krb5-user freetds-bin
    # tests: TLS in the test server, and the throwaway certificates it is given
    libssl-dev openssl
    xvfb xauth
    # the reader's fuzz target: clang with libFuzzer and the sanitizers' runtimes
    clang libclang-rt-dev
)
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

freetds_registered() { odbcinst -q -d -n FreeTDS >/dev/null 2>&1; }

# Installing and registering take root: root itself, or sudo. Without either, say so before
# anything is tried (a bare "sudo: command not found" halfway would leave the reader guessing).
# Nothing to do needs neither, so a set-up machine builds as any user.
as_root=()
if ((${#missing[@]})) || ! freetds_registered; then
    if [[ $(id -u) -ne 0 ]]; then
        if ! command -v sudo >/dev/null; then
            echo "setup.sh: setting this machine up needs root or sudo, and this user ($(id -un)) has" \
                "neither. Run scripts/setup.sh as root (su -c scripts/setup.sh), or install sudo and" \
                "let this user use it. Missing: ${missing[*]:-none}$(freetds_registered ||
                    echo "; the FreeTDS ODBC driver is not registered with unixODBC")" >&2
            exit 1
        fi
        # sudo drops the environment: the variable goes in as part of the command, or apt asks
        # debconf's questions (krb5-config's realm) in the terminal.
        as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
    fi
fi

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    # Another installer (a second checkout's setup, unattended upgrades) may hold the lock.
    apt=("${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600)
    "${apt[@]}" update -q
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q "${missing[@]}"
fi

# The FreeTDS driver must be known to unixODBC by the name the connection uses.
if ! freetds_registered; then
    driver=$(dpkg -L tdsodbc | grep -m1 '/libtdsodbc\.so$')
    printf '[FreeTDS]\nDescription=FreeTDS ODBC driver\nDriver=%s\n' "$driver" >/tmp/freetds-odbcinst.ini
    "${as_root[@]}" odbcinst -i -d -f /tmp/freetds-odbcinst.ini
fi
