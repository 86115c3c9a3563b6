# The modules the render benchmarks run on, as "name path" lines: the bench songs built in code
# (4, 6 and 8 channels), zemb.mod, and real modules from Debian's game data when installed
# (apt-get install tecnoballz-data ironseed-data: three 4-channel ones, a 6- and an 8-channel
# one), copied into WORK_DIR so that every tool writes its output there. Missing real modules
# are skipped with a message on standard error. Sourced by compare.sh, instructions.sh and
# same_output.sh; usage: list_modules RUN_DIR WORK_DIR; then chip_rate RUN_DIR WORK_DIR prints the
# chip's own rate, as the header of modrender's native file names it.
list_modules() {
  "$1/player_bench" --write-modules "$2"
  for n in 4 6 8; do echo "demo$n $2/demo$n.mod"; done
  cp "$1/zemb.mod" "$2/zemb.mod"
  echo "zemb $2/zemb.mod"
  # package:path of each real module, and the name it is shown by.
  for entry in \
      tecnoballz-data:/usr/share/games/tecnoballz/musics/tecnoballz.mod:tecnoballz \
      tecnoballz-data:/usr/share/games/tecnoballz/musics/fridge-in-space_from_reg-zbb.mod:fridge-in-space \
      tecnoballz-data:/usr/share/games/tecnoballz/musics/mon-lapin_reg-zbb.mod:mon-lapin \
      ironseed-data:/usr/share/games/ironseed/sound/GUILD.MOD:ironseed-guild-6ch \
      ironseed-data:/usr/share/games/ironseed/sound/COMBAT.MOD:ironseed-combat-8ch; do
    package=${entry%%:*}
    rest=${entry#*:}
    path=${rest%:*}
    name=${rest##*:}
    if [ -f "$path" ]; then
      cp "$path" "$2/$name.mod"
      echo "$name $2/$name.mod"
    else
      echo "($name is missing: apt-get install $package to add it)" >&2
    fi
  done
}

chip_rate() {
  "$1/modrender" "$2/demo4.mod" "$2/rate.wav" 0 --native >/dev/null
  od -An -tu4 -j24 -N4 "$2/rate.wav" | tr -d ' '
}
