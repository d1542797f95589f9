#!/usr/bin/env bash
# The style checks beside the format check: shellcheck over the shell scripts, and clang-tidy's naming and braces
# checks over our own C++ (every translation unit of the folders below in a configured build's
# compile_commands.json; headers of those folders through them).
# Usage: scripts/check-style.sh [shell|cpp|fix|config|all] [BUILD_FOLDER]   (default: all build/ci)
#   config: prints the clang-tidy configuration, which the repository's .clang-tidy holds (editors read it too).
#   fix: renames what breaks the naming rule and adds the missing braces in those folders (clang-tidy's own fixes,
#        the changed lines formatted), to be built, tested and reviewed before it is committed.
# The naming rule: types PascalCase; functions, variables and public members camelCase; private and protected
# members camelCase ending in _; constexpr and namespace-scope constants kPascalCase. The names the design
# documents give keep their spelling: scripts/naming-allowlist.txt lists them.
# Each check was seen to fail on a broken input: a function named ReadoutText, an unbraced if body, an unquoted
# $1 in a script under scripts/ (see docs/architecture.md, "Naming and style").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
build=$(realpath -m "${2:-build/ci}")
jobs=${OSTREL_STYLE_JOBS:-$(nproc)}
status=0
# The folders the C++ check covers: all of our own code. OSTREL_STYLE_FOLDERS (space separated) narrows one run,
# e.g. to one folder; a rename by `fix` reaches only the translation units that run parses.
read -r -a cpp_folders <<<"${OSTREL_STYLE_FOLDERS:-src tools tests bench fuzz}"
folder_pattern=$(IFS='|'; echo "${cpp_folders[*]}")

check_shell() {
  command -v shellcheck >/dev/null || { echo "check-style: shellcheck is not installed (scripts/install-deps.sh)" >&2; return 1; }
  local scripts
  mapfile -t scripts < <(git ls-files '*.sh' .ci/run)
  if shellcheck -x "${scripts[@]}"; then
    echo "check-style: shellcheck clean over ${#scripts[@]} scripts"
  else
    echo "check-style: shellcheck found the problems above" >&2
    return 1
  fi
}

# The allow-list as one extended regular expression over a whole name.
allowed_names() {
  local names
  names=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' scripts/naming-allowlist.txt | grep -v '^$' | paste -sd '|')
  printf '^(%s)$' "$names"
}

# The clang-tidy configuration, with the allow-list as each rule's ignore pattern: the repository's .clang-tidy,
# which the check compares with this. clang-tidy reads it as the file of every source and header below the root
# and as nobody's for the system's headers (Qt's, the standard library's), so it never looks at their names: a
# third of its time per file. (Given with --config it would hold for those headers too.)
tidy_config() {
  local ignore
  ignore=$(allowed_names)
  printf '%s\n' "# Made by scripts/check-style.sh config from its rules and scripts/naming-allowlist.txt; the check" \
    "# fails when this file differs from what it makes." \
    "Checks: '-*,readability-identifier-naming,readability-braces-around-statements'" \
    "WarningsAsErrors: '*'" "CheckOptions:"
  local kind value
  while read -r kind value; do
    printf '  - { key: readability-identifier-naming.%sCase, value: %s }\n' "$kind" "$value"
    printf "  - { key: readability-identifier-naming.%sIgnoredRegexp, value: '%s' }\n" "$kind" "$ignore"
  done <<'RULES'
Class CamelCase
Struct CamelCase
Union CamelCase
Enum CamelCase
TypeAlias CamelCase
Typedef CamelCase
TypeTemplateParameter CamelCase
Function camelBack
Parameter camelBack
Variable camelBack
Member camelBack
PrivateMember camelBack
ProtectedMember camelBack
ConstexprVariable CamelCase
GlobalConstant CamelCase
RULES
  printf '  - { key: readability-identifier-naming.%s, value: %s }\n' \
    PrivateMemberSuffix _ ProtectedMemberSuffix _ ConstexprVariablePrefix k GlobalConstantPrefix k
}

# Our translation units in the checked folders: not the generated ones under the build folder.
checked_sources() {
  python3 - "$build/compile_commands.json" "$root" "$folder_pattern" <<'PY'
import json, re, sys
database, root, folders = sys.argv[1:]
ours = re.compile(re.escape(root) + "/(" + folders + ")/")
print("\n".join(sorted({e["file"] for e in json.load(open(database)) if ours.match(e["file"])})))
PY
}

need_tidy() {
  command -v clang-tidy-14 >/dev/null || { echo "check-style: clang-tidy-14 is not installed (scripts/install-deps.sh)" >&2; return 1; }
  [[ -f "$build/compile_commands.json" ]] || {
    echo "check-style: no $build/compile_commands.json; configure first (cmake --preset ci)" >&2
    return 1
  }
}

# The repository's .clang-tidy is what tidy_config makes.
config_current() {
  if [[ "$(cat .clang-tidy 2>/dev/null)" != "$(tidy_config)" ]]; then
    echo "check-style: .clang-tidy differs from the rules here and scripts/naming-allowlist.txt; make it again with" \
         "scripts/check-style.sh config >.clang-tidy" >&2
    return 1
  fi
}

check_cpp() {
  need_tidy || return 1
  config_current || return 1
  local out findings sources
  out=$(mktemp)
  findings=$(mktemp)
  mapfile -t sources < <(checked_sources)
  local started=$SECONDS
  local tidy_status=0
  printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 4 clang-tidy-14 -p "$build" --quiet \
    --header-filter="^$root/($folder_pattern)/" >"$out" 2>&1 || tidy_status=$?
  # A header's finding comes once per translation unit that includes it: each once. A name the allow-list holds
  # is no finding (clang-tidy leaves them out already; kept as a second guard); a line that is no finding of
  # these checks (a file that does not parse) stays one.
  python3 - "$out" "$(allowed_names)" >"$findings" <<'PY'
import re, sys
text, allowed = open(sys.argv[1], errors="replace").read(), re.compile(sys.argv[2])
kept = set()
for line in text.splitlines():
    if not re.search(r"(warning|error):", line) or re.search(r"warnings? generated|treated as errors", line):
        continue
    named = re.search(r"invalid case style for [^']*'([^']+)'", line)
    if named and allowed.match(named.group(1)):
        continue
    kept.add(line)
print("\n".join(sorted(kept)), end="")
PY
  # clang-tidy fails on an allowed name as on any finding; a failure with no finding at all is a run that broke.
  if ((tidy_status != 0)) && ! grep -q '\[readability-' "$out"; then
    cat "$out" >&2
    echo "check-style: clang-tidy failed without a finding (above)" >&2
    rm -f "$out" "$findings"
    return 1
  fi
  if [[ -s "$findings" ]]; then
    cat "$findings" >&2
    echo >&2
    echo "check-style: clang-tidy found the problems above (scripts/check-style.sh fix corrects most; names the" \
         "design documents give go into scripts/naming-allowlist.txt)" >&2
    rm -f "$out" "$findings"
    return 1
  fi
  echo "check-style: clang-tidy naming and braces clean over ${#sources[@]} translation units in" \
       "${cpp_folders[*]} ($((SECONDS - started)) s)"
  rm -f "$out" "$findings"
}

fix_cpp() {
  need_tidy || return 1
  config_current || return 1
  command -v clang-apply-replacements-14 >/dev/null || {
    echo "check-style: clang-apply-replacements-14 is not installed (scripts/install-deps.sh installs it with clang-tidy)" >&2
    return 1
  }
  local fixes sources n=0 source
  fixes=$(mktemp -d)
  mapfile -t sources < <(checked_sources)
  for source in "${sources[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    n=$((n + 1))
    clang-tidy-14 -p "$build" --quiet --header-filter="^$root/($folder_pattern)/" \
      --export-fixes="$fixes/$n.yaml" "$source" >/dev/null 2>&1 &
  done
  wait || true
  # The renames, once each, for the commit message and for code written meanwhile on other branches.
  python3 - "$fixes" <<'PY'
import glob, re, sys, yaml
renames = set()
for path in glob.glob(sys.argv[1] + "/*.yaml"):
    for d in (yaml.safe_load(open(path)) or {}).get("Diagnostics") or []:
        m = d["DiagnosticMessage"]
        found = re.match(r"invalid case style for (.*) '(.*)'$", m["Message"])
        if found and m["Replacements"]:
            renames.add((found.group(2), m["Replacements"][0]["ReplacementText"], found.group(1)))
for old, new, kind in sorted(renames):
    print(f"rename: {old} -> {new} ({kind})")
PY
  # One replacement per place, however many translation units proposed it; the changed code formatted.
  clang-apply-replacements-14 --format --style=file "$fixes"
  rm -rf "$fixes"
  echo "check-style: fixes applied over ${#sources[@]} translation units in ${cpp_folders[*]}; build, test, and run" \
       "scripts/check-style.sh cpp"
}

case "$what" in
  shell) check_shell || status=1 ;;
  cpp) check_cpp || status=1 ;;
  fix) fix_cpp || status=1 ;;
  config) tidy_config ;;
  all) check_shell || status=1; check_cpp || status=1 ;;
  *) echo "usage: scripts/check-style.sh [shell|cpp|fix|config|all] [BUILD_FOLDER]" >&2; exit 2 ;;
esac
exit "$status"
