# bash completion for corvane(1): the commands, their options, and the names of the projects as
# `corvane list` gives them (from the data folder that the line names, if it names one).

_corvane_projects() {
    local -a list_args=("$1" list)
    [ -n "$2" ] && list_args=("$1" --data-folder "$2" list)
    # The word as typed, without an opening quote or the backslashes before blanks.
    local typed=${cur#[\'\"]} name
    typed=${typed//\\/}
    while IFS=$'\t' read -r _ name _; do
        [[ $name == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done < <("${list_args[@]}" 2>/dev/null)
}

_corvane() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]} command="" folder="" positional=0 i word
    COMPREPLY=()
    # What stands before the word being completed: the command, the data folder, and how many
    # arguments the command has been given.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --data-folder)
            # bash splits "--data-folder=DIR" at the "=" too.
            [ "${COMP_WORDS[i + 1]}" = "=" ] && ((i++))
            folder=${COMP_WORDS[i + 1]}
            ((i++))
            continue
            ;;
        --data-folder=*) folder=${word#--data-folder=}; continue ;;
        -o | --output | --timeout | --title | --url | --date | --description | --trust | --accept) ((i++)); continue ;;
        -*) continue ;;
        esac
        if [ -z "$command" ]; then command=$word; else ((positional++)); fi
    done

    case $prev in
    --data-folder) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    -o | --output) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --timeout | --title | --url | --date | --description | --trust | --accept) return ;;
    esac

    local options
    case $command in
    "") options="--data-folder --help --version -V --quiet -q --verbose -v" ;;
    list) options="--trash --json" ;;
    show | items | check) options="--json" ;;
    set) options="--password-stdin --password-env" ;;
    export) options="-o --output" ;;
    upload) options="--verbose --timeout --password-stdin --trust" ;;
    trust) options="--accept --timeout" ;;
    add-item) options="--title --url --date --description --unchecked" ;;
    import) options="--keep-duplicates --timeout" ;;
    new-project | edit-item | remove-item | version | help) options="" ;;
    esac
    if [[ $cur == -* ]]; then
        [ -n "$command" ] && options+=" --data-folder --help"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    case $command in
    "" | help)
        [ "$command" = help ] && [ $positional -gt 0 ] && return
        mapfile -t COMPREPLY < <(compgen -W "list show new-project set items add-item edit-item remove-item export upload trust import check version help" -- "$cur")
        ;;
    show | set | items | add-item | edit-item | remove-item | export | upload | trust | import | check)
        if [ $positional -eq 0 ]; then
            _corvane_projects "$program" "$folder"
        elif [ "$command" = import ] && [ $positional -eq 1 ]; then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        ;;
    esac
}

complete -F _corvane corvane
