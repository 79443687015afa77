# bash completion for vimo, the command-line front end of the Vimo archive manager.
# Installed as share/bash-completion/completions/vimo; needs nothing from bash-completion.
# File names are read one a line, so names with spaces complete whole.

_vimo() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="init-db archives create drop list export protect passwd search add move extract delete
                    describe preview show-info check-db copy-db compact image help"
    local image_commands="info show-info check convert edit preview print"
    local edit_steps="--gamma --blur --brightness --kodalith --contrast --pixellize --sharpen
                      --sharpen-slightly --remove-noise --negative --mirror --flip --resize
                      --reduce-8bit --grayscale --quality --transparent --interlaced"
    local print_options="--technique --width --height --proportional --border --printer --pdf"
    COMPREPLY=()

    # Values of options: files, folders, or a fixed set.
    case $prev in
        --db | --pdf)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --to)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --jobs)
            COMPREPLY=($(compgen -W "$(nproc 2>/dev/null)" -- "$cur")) # the number of cores
            return ;;
        --technique)
            COMPREPLY=($(compgen -W "color halftone scatter" -- "$cur"))
            return ;;
        --printer)
            COMPREPLY=($(compgen -W "$(lpstat -e 2>/dev/null)" -- "$cur"))
            return ;;
    esac

    # The command is the first word after the global options.
    local i=1 command="" subcommand=""
    while [ $i -lt $COMP_CWORD ]; do
        case ${COMP_WORDS[i]} in
            --db) i=$((i + 2)); continue ;;
            -*) i=$((i + 1)); continue ;;
        esac
        command=${COMP_WORDS[i]}
        if [ "$command" = image ] || [ "$command" = help ]; then
            [ $((i + 1)) -lt $COMP_CWORD ] && subcommand=${COMP_WORDS[i+1]}
        fi
        break
    done

    if [ -z "$command" ]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--db --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    if [ "$command" = image ] && [ -z "$subcommand" ]; then
        COMPREPLY=($(compgen -W "$image_commands" -- "$cur"))
        return
    fi
    # help COMMAND, help image COMMAND
    if [ "$command" = help ]; then
        if [ -z "$subcommand" ]; then
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        elif [ "$subcommand" = image ] && [ $((COMP_CWORD - i)) -eq 2 ]; then
            COMPREPLY=($(compgen -W "$image_commands" -- "$cur"))
        fi
        return
    fi

    local options=""
    case $command in
        create) options="--password-stdin" ;;
        add | move) options="--recursive --jobs --keep-both --yes --no" ;;
        drop | delete) options="--yes --no" ;;
        extract) options="--to --yes --no" ;;
        compact) options="--yes --no" ;;
        image)
            case $subcommand in
                edit) options=$edit_steps ;;
                print) options=$print_options ;;
            esac ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -o filenames -F _vimo vimo
