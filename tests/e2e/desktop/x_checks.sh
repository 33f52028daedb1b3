# shellcheck shell=bash disable=SC2154
# The screen as a person checks it, for the desktop stage's scripts (sourced;
# bash). Needs xd (x_desktop.py), result (check_result.sh), shots (the
# screenshots' folder) and, for the tray, panel_y and icon_x/icon_y.

x_checks_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Whether a command prints something (shown) or nothing (gone), for demo_wait.
shown() { [ -n "$("$@")" ]; }
gone() { [ -z "$("$@")" ]; }

# A window as a person checks it: wholly on the screen and drawn (a few colours).
look() {  # look NAME GEOMETRY(x y w h) SHOT
  local name=$1 shot=$3
  read -r x y w h <<<"$2"
  # A window is viewable before its first frame is drawn: look again for a while.
  local seen colours ok=1 tries=0
  while :; do
    seen=$(xd look "$x" "$y" "$w" "$h")
    colours=${seen##* }
    [[ "$seen" == "onscreen 1 "* ]] && [ "${colours:-0}" -ge 3 ] && { ok=0; break; }
    tries=$((tries + 1))
    [ "$tries" -ge 25 ] && break
    sleep 0.2
  done
  [ "$ok" -eq 0 ]
  result "$name: on screen, not clipped, $colours colours (${w}x${h} at $x,$y)" $? "$seen"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$shot.png" 2>/dev/null \
    || import -window root "$shots/$shot.png"
}

window_titled() {  # window_titled TITLE: "x y w h" of the viewable window with that title
  xd windows | awk -v t="$1" '{ title=""; for (i = 7; i <= NF; i++) title = title (i > 7 ? " " : "") $i;
                                  if (title == t) { print $2, $3, $4, $5; exit } }'
}

panel_geometry() { xd windows lxqt-panel | awk '$5 < 100 { print $2, $3, $4, $5; exit }'; }

menu_geometry() { xd windows lxqt-panel | awk -v py="$panel_y" '$3 != py { print $2, $3, $4, $5; exit }'; }

# Whether a window is drawn: wholly on the screen, showing a few colours (an
# override-redirect window shows the root's two before its first frame).
drawn() {  # drawn GEOMETRY(x y w h)
  local seen
  [ -n "$1" ] || return 1
  # shellcheck disable=SC2086
  seen=$(xd look $1)
  [[ "$seen" == "onscreen 1 "* ]] && [ "${seen##* }" -ge 3 ]
}
menu_drawn() { drawn "$(menu_geometry)"; }
titled_drawn() { drawn "$(window_titled "$1")"; }  # titled_drawn TITLE

# A right click on the icon, once no menu of it shows (one on its way out
# would take the click); 0 when lxqt-panel's menu of the item shows drawn.
# The menu takes the keyboard as it shows, before it draws its rows, so keys
# pressed from then on reach it. Nothing here may take the keyboard to find
# that out: a menu that shows while another client holds the keyboard never
# gets it, and the keys meant for it go to the window in focus.
open_tray_menu() {
  demo_wait 5 gone menu_geometry
  xdotool mousemove "$icon_x" "$icon_y" click 3
  demo_wait 5 menu_drawn
}

# The client's tray menu as it publishes it on the session bus, which the panel
# reads before it shows the menu: "id enabled label", one row a line.
menu_rows() { /usr/bin/python3 "$x_checks_dir/sni_menu.py" rows; }
# Whether the tray menu offers Connect, in either language: while a disconnect
# is still under way the row reads "Disconnecting..." and takes no pick.
connect_offered() { menu_rows | grep -qE '^[0-9]+ 1 (Подключить|Connect)$'; }
# Whether it offers Disconnect: connected (while connecting the row interrupts).
disconnect_offered() { menu_rows | grep -qE '^[0-9]+ 1 (Отключить|Disconnect)$'; }
# Whether it shows an attempt under way: the row interrupts it.
connecting_offered() { menu_rows | grep -qE '^[0-9]+ 1 (Прервать подключение|Abort connection)$'; }

# Whether the window titled TITLE has the keyboard's focus.
focused_on() { [ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "$1" ]; }

# The tray menu's connect row (its first enabled row), whatever it reads.
connect_from_menu_row() { open_tray_menu && xdotool key Down Return; }

# Connect in the tray menu (its first enabled row then), once the menu offers
# it, as a person waits for the row to read Connect again; 1 when it does not
# within 10 s.
connect_from_menu() {
  demo_wait 10 connect_offered || return 1
  open_tray_menu && xdotool key Down Return
}
