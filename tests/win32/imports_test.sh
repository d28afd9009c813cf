#!/usr/bin/env bash
# Each Windows program is one file: it may import Windows' own DLLs only.
# Usage: imports_test.sh OBJDUMP EXE...
set -uo pipefail
objdump=$1
shift
allowed=" ADVAPI32.dll COMCTL32.dll comdlg32.dll GDI32.dll KERNEL32.dll msvcrt.dll ntdll.dll ole32.dll 
 MPR.dll NETAPI32.dll OLEACC.dll OLEAUT32.dll RstrtMgr.DLL SHELL32.dll SHLWAPI.dll USER32.dll UxTheme.dll VERSION.dll WINSPOOL.DRV "
passed=0 failed=0
for exe in "$@"; do
  while read -r dll; do
    if [[ "$allowed" == *" $dll "* ]]; then passed=$((passed + 1)); else
      failed=$((failed + 1)); echo "FAILED: $(basename "$exe") needs $dll"; fi
  done < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
