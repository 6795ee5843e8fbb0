# The layout of the code: every C++ source and header of the project, as the committed
# .clang-format lays it out, and every include within the lines that docs/architecture.md draws
# between the rooms. A file that clang-format would change fails the job (clang-format -i on it is
# the fix), and so does an include that crosses a line.
tovan_job format clang-format python3

job_format() {
    local layout=0
    python3 "$TOVAN_ROOT/scripts/lib/check-includes.py" || layout=1
    job_format_code && [ $layout -eq 0 ]
}

job_format_code() {
    local files=() file
    while IFS= read -r -d '' file; do
        files+=("$file")
    done < <(cd "$TOVAN_ROOT" && find bench bridges fuzz include libs platform plugins samples src tests tools \
        -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)
    echo "checking the layout of ${#files[@]} files with $(clang-format --version)"
    local unformatted=()
    for file in "${files[@]}"; do
        (cd "$TOVAN_ROOT" && clang-format --dry-run --Werror "$file" >/dev/null 2>&1) ||
            unformatted+=("$file")
    done
    [ ${#unformatted[@]} -eq 0 ] && return 0
    echo "not laid out as .clang-format says (clang-format -i FILE fixes it):"
    printf '  %s\n' "${unformatted[@]}"
    for file in "${unformatted[@]}"; do
        (cd "$TOVAN_ROOT" && clang-format --dry-run "$file")
    done
    return 1
}
