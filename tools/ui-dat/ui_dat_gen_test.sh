#!/usr/bin/env bash
# ui-dat-gen on small sources: the binding classes of native objects go to their class
# slots except the slots the standard classes or the source hold (Object at 0 and
# Exception at 33 stay as they are), a binding class the source declares itself gets its
# slot, the natives become symbols the source calls them by, the exports the source leaves
# out are added, and an export with a wrong signature stops the generator.
#   ui_dat_gen_test.sh UI_DAT_GEN DOVRA_ASM WORK_DIR
set -euo pipefail
gen=$1
asm=$2
work=$3
mkdir -p "$work"
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cat > "$work/mine.dasm" << 'EOF2'
.use_standard_classes
.class Mine super=NativeObject
.slot 2 Mine      ; the source's own class where the page objects would go
.class VMNativeSuggestion fields=4 refs=2
.func mobile_api_main export=42
    new VMNativeSuggestion pop_ref
    load_ref_local_0 call_native16 NATIVE_VMSuggestionListener_beginUpdates
    push_1 return_int
EOF2
"$gen" "$work/mine.dasm" "$work/mine.full.dasm"
"$asm" "$work/mine.full.dasm" -o "$work/mine.dat"
out="$work/mine.full.dasm"
grep -qxF ".slot 1 VMLinkInfo" "$out" || fail "a binding class is missing"
grep -qxF ".slot 85 VMNativeUIBrowserListener" "$out" || fail "the listener class is missing"
for taken in 0 33; do
  ! grep -q "^\.slot $taken " "$out" || fail "a binding class took standard slot $taken"
done
[ "$(grep -c "^\.slot 2 " "$out")" = 1 ] || fail "a binding class took the source's slot 2"
grep -q "^\.func dovra_lang_create export=23$" "$out" || fail "a missing export was not added"
grep -qxF ".slot 79 VMNativeSuggestion" "$out" || fail "the source's binding class got no slot"
[ "$(grep -c "^\.class VMNativeSuggestion " "$out")" = 1 ] || fail "the source's binding class was declared again"
grep -qxF ".equ NATIVE_VMSuggestionListener_beginUpdates 353" "$out" || fail "native -354 has no symbol"
grep -qxF ".equ NATIVE_VMSuggestionListener_actionPOST 359" "$out" || fail "native -360 has no symbol"
[ "$(grep -c "export=42" "$out")" = 1 ] || fail "the source's export was added again"

printf '.use_standard_classes\n.func mobile_api_main ints=1 export=42\n    push_1 return_int\n' > "$work/bad.dasm"
if "$gen" "$work/bad.dasm" "$work/bad.full.dasm" 2> "$work/bad.txt"; then
  fail "an export with a wrong signature was accepted"
fi
grep -qF 'export 42 must be ".func mobile_api_main refs=0 ints=0"' "$work/bad.txt" || fail "no reason given"
echo "ok"
