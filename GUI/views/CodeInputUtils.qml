pragma Singleton
import QtQuick
import Zorv.Globals

// Character and byte arithmetic on UTF-8 texts done by the host program (CodeInputBackend),
// counting characters by their lead bytes. Bindings that call these are evaluated again once the
// host installs its handlers; until then they give 0 or an empty string.
QtObject {
    // Byte offset in the UTF-8 text of the character with that index.
    function byte_offset(text: string, character_index: int): int {
        return CodeInputBackend.handler_revision >= 0
            ? CodeInputBackend.byte_offset(text, character_index) : 0
    }

    // Number of characters that start before that byte offset.
    function character_offset(text: string, byte_index: int): int {
        return CodeInputBackend.handler_revision >= 0
            ? CodeInputBackend.character_offset(text, byte_index) : 0
    }

    // The characters from index `from` up to, not including, index `to`.
    function slice(text: string, from: int, to: int): string {
        return CodeInputBackend.handler_revision >= 0
            ? CodeInputBackend.slice(text, from, to) : ""
    }
}
