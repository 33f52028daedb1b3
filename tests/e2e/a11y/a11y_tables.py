"""What a screen reader must meet in each window of the client: one table per
window, one row per element the window gives accessibility to, in both
languages, written from the windows' design (not from what the tree says).

A row:
  what     the element, as the design names it
  role     its role in the design's words (ROLES maps them onto AT-SPI's)
  name     its label: a string, a {"ru": ..., "en": ...} pair, a Pattern (a whole
           match), or "" (the element carries no name)
  states   {state: True|False} that AT-SPI must (not) report: enabled, focusable,
           editable, read-only, expandable, expanded, selectable, selected
  actions  the exact list of its action names (None: not checked)
  value    a text input's text as read through the text interface
  optional the element may be missing (an empty text the toolkit leaves out)
  count    how many such elements (a text and its hidden measuring copy)
  many     every element of the role and name, at least one (the rows of a list)
  showing  False: an element never shown (a measuring copy), matched among the hidden ones
  name_of  the name is that of the element the row with this "what" claimed
  positions a list item's place in its list (object attributes posinset and setsize)
  pending  the window is not shown yet: the row prints PENDING with this reason
  diff     recorded differences of Qt 6.4's accessibility bridge: {key: (what the
           bridge reports instead, why)}; met, they pass with a NOTE line

Rows match elements in tree order: the first unclaimed element of the role and
name. Every shown element not claimed by a row must carry neither a name nor an
action.

Keyboard roads: TAB_ORDERS gives, per window, the elements that report the
keyboard focus as Tab moves it (role, name), from the window's own key handling.
"""
import re


class Pattern(str):
    """A name given as a regular expression, matched whole."""


# The design's roles and the AT-SPI role names Qt 6.4's bridge gives them.
ROLES = {
    "text": "label",
    "button": "push button",
    "text input": "text",
    "image": "image",
    "list item": "list item",
    "combo box": "combo box",
    "menu item": "menu item",
}

# The default action of a button, list row and menu row: AT-SPI's "Press" of Qt
# (QAccessibleActionInterface::pressAction), the name Orca activates.
PRESS = "Press"
# A chooser's expand action.
EXPAND = "ShowMenu"
# A text input's set-value action is AT-SPI's editable text interface (set text
# contents), not an action of the action interface.


# Recorded differences of Qt 6.4's accessibility bridge (qtdeclarative's
# QQuickAccessibleAttached and QAccessibleQuickItem).
QT_TEXT_FOCUS = ("Qt 6.4 marks every element of the static-text role focusable (so a screen "
                 "reader can move to it) and gives every focusable element a SetFocus action")
QT_PRESS_TWICE = ("Qt 6.4 lists Press once for the button role and once more for the markup's "
                  "press handler; both do the one default action")
QT_NO_VALUE = ("Qt 6.4's AT-SPI bridge carries an element's value text only through the text "
               "interface of text roles (and numbers through the value interface); a combo box's "
               "value is heard from its value text, the next element")
QT_NO_ATTRIBUTES = ("Qt 6.4's AT-SPI bridge answers GetAttributes with an empty set, so a list "
                    "item's index and item count do not reach the bus")


def qt64(row):
    """The row with the differences Qt 6.4's bridge brings to its role."""
    row = dict(row)
    diff = dict(row.get("diff", {}))
    if row["role"] == "text":
        row.setdefault("actions", [])
        diff.setdefault("actions", (["SetFocus"], QT_TEXT_FOCUS))
    elif row["role"] == "button" and row.get("markup_press"):
        diff.setdefault("actions", ([PRESS, "SetFocus", PRESS], QT_PRESS_TWICE + "; " + QT_TEXT_FOCUS))
    row["diff"] = diff
    return row


def tr(ru, en):
    return {"ru": ru, "en": en}


def title_bar(enabled=True):
    """The standard title bar's buttons: minimise and close follow the window's controls (off
    while an overlay or the message box is shown), maximise is always disabled and Tab skips it."""
    return [
        {"what": "title bar: minimise button", "role": "button", "name": tr("Свернуть", "Minimize"),
         "states": {"enabled": enabled, "focusable": enabled}, "actions": [PRESS]},
        {"what": "title bar: maximise button (always disabled)", "role": "button",
         "name": tr("Развернуть", "Maximize"), "states": {"enabled": False, "focusable": False},
         "actions": [PRESS]},
        {"what": "title bar: close button", "role": "button", "name": tr("Закрыть", "Close"),
         "states": {"enabled": enabled, "focusable": enabled}, "actions": [PRESS]},
    ]


def close_button():
    return {"what": "close button (DialogClose)", "role": "button", "name": tr("Закрыть", "Close"),
            "states": {"enabled": True}, "actions": [PRESS], "markup_press": True}


# ---- second-factor window (the view in its popup next to the tray)
SF_TITLES = {
    "domain": tr("Введите пароль", "Enter your password"),
    "otp": tr("Введите OTP-код", "Enter OTP code"),
    "hwotp": tr("Введите пин токена и OTP-код", "Enter token pin and OTP code"),
}


def second_factor(mode, value="", error=None):
    rows = [{"what": "title", "role": "text", "name": SF_TITLES[mode]}]
    if mode == "otp":
        rows += [{"what": "hint line 1", "role": "text",
                  "name": tr("Для подключения введите OTP-код", "To connect, enter the OTP code")},
                 {"what": "hint line 2", "role": "text",
                  "name": tr("из приложения OTP", "from the OTP application")}]
    elif mode == "domain":
        rows += [{"what": "hint line 1", "role": "text",
                  "name": tr("Для входа в систему введите свой пароль", "Enter your password")},
                 {"what": "hint line 2 (empty)", "role": "text", "name": "", "optional": True}]
    # The login chooser: its box is not exposed; its value text shows the chosen
    # login (the client chooses a saved one) or the placeholder "Логин".
    rows += [{"what": "login chooser value text (the chosen login, else the placeholder)", "role": "text",
              "name": Pattern(".+")}]
    if mode == "hwotp":
        rows += [{"what": "PIN caption", "role": "text", "name": tr("Пин токена", "Token PIN")},
                 {"what": "code caption", "role": "text", "name": tr("OTP-код из токена", "OTP code from the token")}]
    if mode == "domain":
        rows += [{"what": "password field: text input, no label, masked text gives no value", "role": "text input",
                  "name": "", "states": {"enabled": True, "editable": True, "read-only": False,
                                         "focusable": True, "focused": True},
                  "actions": [], "value": ""},
                 # shown only while the field is empty and unfocused; the prompt focuses it
                 {"what": "password placeholder", "role": "text", "name": tr("Пароль", "Password"),
                  "optional": True}]
    else:
        cells = 10 if mode == "hwotp" else 6
        shown = value
        if mode == "hwotp":
            shown = "•" * min(len(value), 4) + value[4:]
        rows.append({"what": "code input's hidden field: text input, no label, value = the code%s" %
                     (" (PIN as •)" if mode == "hwotp" else ""),
                     "role": "text input", "name": "",
                     "states": {"enabled": True, "editable": True, "read-only": False,
                                "focusable": True, "focused": True},
                     "actions": [], "value": shown})
        for i in range(cells):
            ch = shown[i] if i < len(shown) else ""
            rows.append({"what": "code cell %d: the shown character" % (i + 1), "role": "text", "name": ch,
                         "optional": ch == ""})
    if error:
        rows.append({"what": "error line", "role": "text", "name": error})
    if mode == "domain":
        rows.append({"what": "Continue button's label (the face has no role, no action)", "role": "text",
                     "name": tr("Продолжить", "Continue")})
    rows.append(close_button())
    return rows


# ---- push popup (the push view in its popup next to the tray)
def push(code):
    return [
        {"what": "title_text", "role": "text", "name": tr("Подтвердите вход", "Confirm login")},
        {"what": "hint_text", "role": "text",
         "name": tr("Выберите код в приложении OTP", "Choose number in the OTP application")},
        {"what": "code_circle_image", "role": "image", "name": "", "actions": []},
        {"what": "code_text", "role": "text", "name": code},
        {"what": "countdown_text", "role": "text",
         "name": {"ru": Pattern(r"Истекает через \d+ сек\."), "en": Pattern(r"Expires in: \d+ sec")}},
        close_button(),
    ]


# ---- rating popup (the rating view in its popup next to the tray)
NOT_SHOWN = "a client that shows the window: nothing in the client opens the rating popup"


def rating():
    return [
        {"what": "title_text", "role": "text", "name": Pattern(".+")},
        {"what": "subtitle_text", "role": "text", "name": Pattern(".+")},
        {"what": "comment_input: text input, enabled, not read-only, its text as value", "role": "text input",
         "name": "", "states": {"enabled": True, "editable": True, "read-only": False}, "actions": [],
         "value": ""},
        {"what": "comment_placeholder", "role": "text", "name": Pattern(".+")},
        {"what": "submit_label and submit_measure", "role": "text", "name": Pattern(".+"), "count": 2},
        close_button(),
    ]


# ---- settings window (closed popups, no message box), as the client shows it: the
# certificate form with the local network settings card, no two-factor block, no MAC
# footer, not connected and no status text.
def settings():
    rows = title_bar() + [
        {"what": "header logo", "role": "image", "name": "", "actions": []},
        {"what": "certificate row label", "role": "text", "name": tr("Выбранный сертификат", "Selected certificate")},
        {"what": "certificate select value (the current profile)", "role": "text", "name": Pattern(".+")},
        {"what": "server-address row label", "role": "text", "name": tr("Адрес сервера", "Server address")},
        {"what": "server-address select value", "role": "text", "name": Pattern(".+")},
        {"what": "tunnel-group row label", "role": "text", "name": tr("Имя туннельной группы", "Tunnel group name")},
        {"what": "tunnel-group select value", "role": "text", "name": Pattern(".+")},
        {"what": "language row label", "role": "text", "name": tr("Язык приложения", "Application language")},
        {"what": "language select value", "role": "text", "name": tr("Русский", "English")},
        {"what": "appearance row label", "role": "text", "name": tr("Тема оформления", "Theme")},
        {"what": "theme glyph U+E80A", "role": "text", "name": "\ue80a"},
        {"what": "appearance caption (light)", "role": "text", "name": tr("Светлая", "Light")},
        {"what": "theme glyph U+E80B", "role": "text", "name": "\ue80b"},
        {"what": "appearance caption (dark)", "role": "text", "name": tr("Тёмная", "Dark")},
        {"what": "check mark texts (empty while unchecked)", "role": "text", "name": Pattern("\ue816?"),
         "count": 2},
        {"what": "check box label", "role": "text", "name": tr("Очистить кэш DNS", "Clear DNS cache")},
        {"what": "check box label", "role": "text", "name": tr("Перезапустить адаптеры", "Restart adapters")},
        {"what": "footer copyright line", "role": "text",
         "name": {"ru": Pattern("© .+"), "en": Pattern("© .+")}},
        {"what": "footer version line", "role": "text",
         "name": {"ru": Pattern(r"Версия \S.*"), "en": Pattern(r"Version \S.*")}},
        {"what": "select box chevrons (the image widget's role, no label)", "role": "image", "name": "",
         "actions": [], "count": 4},
    ]
    return rows


# The settings window's popups: each row's text (its hidden measuring copy not shown),
# the add row's field where the select offers one; no list items, no combo box.
SETTINGS_POPUPS = {
    "certificate": {"add_row": True},
    "server-address": {"add_row": True},
    "tunnel-group": {"add_row": True},
    "language": {"add_row": False, "rows": [tr("Русский", "Русский"), "English"]},
}


def settings_popup(which):
    kind = SETTINGS_POPUPS[which]
    if "rows" in kind:
        rows = [{"what": "row text %r" % (r if isinstance(r, str) else r["ru"]), "role": "text", "name": r}
                for r in kind["rows"]]
    else:
        rows = [{"what": "row texts (the entries)", "role": "text", "name": Pattern(".+"), "many": True}]
    if kind["add_row"]:
        rows.append({"what": "add row field: text input, no label, enabled, not read-only", "role": "text input",
                     "name": "", "states": {"enabled": True, "editable": True, "read-only": False},
                     "actions": []})
    return rows


# ---- main window
# state: "idle" (disconnected, nothing open), "expanded" (the chooser's list open),
# "connected", "overlay" (the message box over it: every control disabled), "prompt" (a
# prompt of a connect in progress over it: disabled too, the connect button reads
# Interrupt)
def main_window(state="idle"):
    overlay = state in ("overlay", "prompt")
    connected = state == "connected"
    connect = {"connected": tr("Отключить", "Disconnect"),
               "prompt": tr("Прервать", "Interrupt")}.get(state, tr("Подключить", "Connect"))
    chooser_on = not overlay and not connected
    rows = title_bar(not overlay) + [
        {"what": "logo", "role": "image", "name": "", "actions": []},
        {"what": "settings button", "role": "button", "name": tr("Настройки", "Settings"),
         "states": {"enabled": not overlay, "focusable": not overlay}, "actions": [PRESS]},
        {"what": "chooser caption", "role": "text", "name": tr("Выбранный сертификат", "Selected certificate")},
        {"what": "profile chooser box", "role": "combo box", "name": tr("Выбранный сертификат", "Selected certificate"),
         "states": {"enabled": chooser_on, "focusable": chooser_on, "expandable": True,
                    "expanded": state == "expanded"},
         "actions": [EXPAND], "value": Pattern(".+"), "diff": {"value": (None, QT_NO_VALUE)}},
        {"what": "chooser value text (the chosen profile)", "role": "text", "name": Pattern(".+")},
        {"what": "connect button", "role": "button", "name": connect,
         "states": {"enabled": not overlay, "focusable": not overlay}, "actions": [PRESS]},
        {"what": "feedback link", "role": "text", "name": tr("Обратная связь", "Feedback")},
    ]
    if connected:
        rows.append({"what": "connection time", "role": "text", "name": Pattern(r"\d\d:\d\d:\d\d")})
    rows.append({"what": "status line text", "role": "text", "name": Pattern(".+")})
    return rows


# The profile chooser's list open: each entry a list item named by it, exactly one
# selected, with its text; the list's own parts say nothing.
def main_chooser():
    item = {"role": "list item", "states": {"enabled": True, "selectable": True}, "actions": [PRESS],
            "positions": True, "diff": {"attributes": ({}, QT_NO_ATTRIBUTES)}}
    return [
        dict(item, what="the current entry: a selected list item", name=Pattern(".+"),
             states=dict(item["states"], selected=True)),
        dict(item, what="the other entries: list items, not selected", name=Pattern(".+"), many=True,
             states=dict(item["states"], selected=False)),
        {"what": "each entry's text", "role": "text", "name": Pattern(".+"), "many": True},
    ]


# The main window's message box (closable, kind 1 with its copy row) over the disabled
# window: the copy row, the texts and their measuring copies, the read-only copy buffer
# and the action button.
def main_message_box(title, message, button, detail, copy):
    return main_window("overlay") + [
        {"what": "clipboard field: read-only text input, value = its text", "role": "text input", "name": "",
         "states": {"enabled": True, "read-only": True, "editable": False}, "actions": [], "value": copy},
        {"what": "copy row: detail", "role": "text", "name": detail},
        {"what": "copy row: copy button", "role": "button", "name": tr("Скопировать", "Copy"),
         "states": {"enabled": True, "focusable": True}, "actions": [PRESS]},
        {"what": "copy row: copy glyph", "role": "text", "name": "\ue80e"},
        {"what": "copy row: copy label", "role": "text", "name": tr("Скопировать", "Copy")},
        {"what": "message title", "role": "text", "name": title},
        {"what": "message text", "role": "text", "name": message},
        {"what": "message button", "role": "button", "name": button,
         "states": {"enabled": True, "focusable": True}, "actions": [PRESS]},
        {"what": "message button label", "role": "text", "name": button},
        {"what": "message title's measuring copy (never shown)", "role": "text", "name_of": "message title",
         "showing": False},
        {"what": "message text's measuring copy (never shown)", "role": "text", "name_of": "message text",
         "showing": False},
        {"what": "message button label's measuring copy (never shown)", "role": "text",
         "name_of": "message button label", "showing": False},
    ]


# The main window with a connect's prompt over it: the disabled window and the prompt's view.
def main_with(view_rows):
    return main_window("prompt") + view_rows


# ---- tray menu: the panel draws the menu the client publishes for its status
# notifier item; the rows are the panel's menu items with the client's texts. The
# connection-time row is there only while connected (then the connect row reads
# Disconnect); a row the menu does not show must not reach a screen reader.
def tray_menu(connected=False):
    rows = [{"what": "status row (disabled)", "role": "menu item", "name": Pattern(".+"),
             "states": {"enabled": False}}]
    if connected:
        rows.append({"what": "connection-time row (disabled)", "role": "menu item",
                     "name": {"ru": Pattern(r"Время подключения: \d\d+:\d\d:\d\d"),
                              "en": Pattern(r"Connected: \d\d+:\d\d:\d\d")},
                     "states": {"enabled": False}})
    rows += [
        {"what": "profile row (disabled)", "role": "menu item",
         "name": {"ru": Pattern("(Профиль|Туннельная группа): .*"), "en": Pattern("(Profile|Tunnel group): .*")},
         "states": {"enabled": False}},
        {"what": "connect row", "role": "menu item",
         "name": tr("Отключить", "Disconnect") if connected else tr("Подключить", "Connect"),
         "states": {"enabled": True}},
        {"what": "open row", "role": "menu item", "name": tr("Открыть", "Open"), "states": {"enabled": True}},
        {"what": "settings row", "role": "menu item", "name": tr("Настройки", "Settings"), "states": {"enabled": True}},
        {"what": "exit row", "role": "menu item", "name": tr("Выход", "Exit"), "states": {"enabled": True}},
    ]
    return rows


TABLES = {
    "second-factor-domain": lambda: second_factor("domain"),
    "second-factor-otp": lambda: second_factor("otp"),
    "second-factor-hwotp": lambda: second_factor("hwotp"),
    "push": lambda: push("42"),
    "rating": lambda: [dict(r, pending=NOT_SHOWN) for r in rating()],
    "settings": settings,
    "main": main_window,
    "main-chooser": main_chooser,
    "main-second-factor": lambda: main_with(second_factor("otp")),
    "main-push": lambda: main_with(push("42")),
    "main-message-box": lambda: main_message_box(
        Pattern(".+"), Pattern("(?s).+"), tr("Закрыть", "Close"), Pattern(r"01-\d{4}-0"),
        Pattern(r"(?s)01-\d{4}-0\n.+\n.+")),
    "tray-menu": tray_menu,
    "tray-menu-connected": lambda: tray_menu(connected=True),
}
for _which in SETTINGS_POPUPS:
    TABLES["settings-popup-" + _which] = (lambda w: lambda: settings_popup(w))(_which)


# The elements that report the keyboard focus as Tab moves it from the window's own
# key handling, once round (role, name); None: a control that takes the focus but that
# the design gives no accessibility (the settings window's select boxes).
TAB_ORDERS = {
    "main": [("push button", tr("Свернуть", "Minimize")), ("push button", tr("Закрыть", "Close")),
             ("push button", tr("Настройки", "Settings")),
             ("combo box", tr("Выбранный сертификат", "Selected certificate")),
             ("push button", tr("Подключить", "Connect"))],
    "main-message-box": [("push button", tr("Скопировать", "Copy")), ("push button", tr("Закрыть", "Close"))],
    "settings": [("push button", tr("Свернуть", "Minimize")), ("push button", tr("Закрыть", "Close")),
                 None, None, None, None],
}


def tab_order(name, lang):
    """The table's Tab order as "role|name" lines ("" for an element nothing reports)."""
    return ["" if e is None else "%s|%s" % (e[0], localise(e[1], lang)) for e in TAB_ORDERS[name]]


def table(name, lang, **args):
    base, _, extra = name.partition(":")
    if base.startswith("second-factor-") and extra:
        # second-factor-otp:VALUE[:ERROR] — the table with that code typed and that
        # error shown ("*": any message)
        value, _, error = extra.partition(":")
        rows = second_factor(base[len("second-factor-"):], value,
                             Pattern(".+") if error == "*" else error or None)
    elif base == "main" and extra:
        rows = main_window(extra)  # main:STATE
    else:
        rows = TABLES[base]()
    out = []
    for row in rows:
        for _ in range(row.get("count", 1)):
            r = qt64(row)
            r["name"] = localise(r.get("name"), lang)
            out.append(r)
    return out


def localise(name, lang):
    if isinstance(name, dict):
        return name[lang]
    return name


def name_matches(expected, actual):
    if isinstance(expected, Pattern):
        return re.fullmatch(expected, actual) is not None
    return expected == actual


def match(row, found, claimed):
    """(problems, recorded difference met or None, the element claimed)."""
    role = ROLES[row["role"]]
    diff = row.get("diff", {})
    showing = row.get("showing", True)
    candidates = [d for d in found if id(d) not in claimed and name_matches(row["name"], d["name"])
                  and ("showing" in d["states"]) == showing]
    same_role = [d for d in candidates if d["role"] == role]
    notes = []
    if not same_role and "role" in diff:
        same_role = [d for d in candidates if d["role"] == diff["role"][0]]
        if same_role:
            notes.append("role %r, not %r: %s" % (diff["role"][0], role, diff["role"][1]))
    if not same_role:
        if row.get("optional") or row.get("pending"):
            return [], None, None
        others = ", ".join("%s %r" % (d["role"], d["name"]) for d in candidates[:3])
        return ["no %s named %r%s" % (role, row["name"], " (met: %s)" % others if others else "")], None, None
    d = same_role[0]
    problems = []
    for state, want in row.get("states", {}).items():
        have = state in d["states"]
        if state == "enabled":
            have = "enabled" in d["states"] and "sensitive" in d["states"]
        if have != want:
            key = "state:" + state
            if key in diff and diff[key][0] == have:
                notes.append("%s reported %s: %s" % (state, have, diff[key][1]))
            else:
                problems.append("%s is %s, not %s" % (state, have, want))
    if row.get("actions") is not None and d["actions"] != row["actions"]:
        if "actions" in diff and d["actions"] == diff["actions"][0]:
            notes.append("actions %s: %s" % (d["actions"], diff["actions"][1]))
        else:
            problems.append("actions %s, not %s" % (d["actions"], row["actions"]))
    if "value" in row:
        have = d["text"]
        if have is None or not name_matches(row["value"], have):
            if "value" in diff and have == diff["value"][0]:
                notes.append("value %r: %s" % (have, diff["value"][1]))
            else:
                problems.append("value %r, not %r" % (have, row["value"]))
    if row.get("positions"):
        peers = [x for x in found if x["role"] == role and ("showing" in x["states"]) == showing]
        want = {"posinset": str(peers.index(d) + 1), "setsize": str(len(peers))}
        have = {k: v for k, v in d["attributes"].items() if k in want}
        if have != want:
            if "attributes" in diff and have == diff["attributes"][0]:
                notes.append("no item index and count (posinset, setsize): %s" % diff["attributes"][1])
            else:
                problems.append("item index and count %s, not %s" % (have, want))
    if row["role"] == "text" and d["description"]:
        problems.append("description %r where the design gives none" % d["description"])
    return problems, "; ".join(notes) or None, d


def match_all(row, found, claimed):
    """(problems, recorded differences met, the elements claimed): one element, or with `many`
    every unclaimed element of the row's role and name, at least one."""
    if not row.get("many"):
        problems, note, d = match(row, found, claimed)
        return problems, [note] if note else [], [] if d is None else [d]
    taken = set(claimed)
    problems, notes, got = [], [], []
    while True:
        p, note, d = match(dict(row, optional=True), found, taken)
        if d is None:
            break
        taken.add(id(d))
        got.append(d)
        problems += p
        if note and note not in notes:
            notes.append(note)
    if not got and not row.get("optional"):
        problems.append("no %s named %r" % (ROLES[row["role"]], row["name"]))
    return problems, notes, got


# Roles that only hold others (frames, panels, the toolkit's own scene
# elements) and say nothing unless named.
def speaks(d):
    return bool(d["name"]) or bool(d["actions"])
