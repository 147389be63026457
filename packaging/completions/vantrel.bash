# bash completion for vantrel: the subcommands, options and option values that
# the program's own --help lists, so the completion never falls behind it.

# The help of `vantrel [SUBCOMMAND]`, asked once per shell.
_vantrel_help() {
    local key=_vantrel_help_${1//-/_}
    if [[ -z ${!key+set} ]]; then
        printf -v "$key" '%s' "$(vantrel ${1:+"$1"} --help 2>/dev/null)"
    fi
    printf '%s\n' "${!key}"
}

# Paths, with bash-completion's helper when it is there.
_vantrel_files() {
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_vantrel() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi
    local sub='' i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            sub=${words[i]}
            break
        fi
    done
    local help
    help=$(_vantrel_help "$sub")

    if [[ $prev == -* ]]; then
        # The option's line, e.g. "  --to TEXT:{txt,pdf}   Output type".
        local line
        line=$(grep -E -- "^ +([^ ]*,)?$prev( |,|\$)" <<<"$help" | head -n 1)
        if [[ $line =~ \{([^}]*)\} ]]; then
            COMPREPLY=($(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur"))
            return
        fi
        if [[ $line =~ ^\ +[^\ ]+\ [A-Z] ]]; then
            _vantrel_files
            return
        fi
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(sed -nE 's/^ +(-[^ ]*).*/\1/p' <<<"$help" | tr ',' ' ')" -- "$cur"))
        return
    fi
    if [[ -z $sub ]]; then
        COMPREPLY=($(compgen -W "$(sed -n '/^Subcommands:/,$p' <<<"$help" |
            sed -nE 's/^  ([a-z][a-z0-9-]*) .*/\1/p')" -- "$cur"))
        return
    fi
    _vantrel_files
}
complete -F _vantrel vantrel
