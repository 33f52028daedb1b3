#pragma once

#include <string>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class QJSEngine;
class QQmlEngine;

// The text utilities whose work the host program does. Markup calls them through the singletons
// `InputValidatorUtils` and `CodeInputUtils` (InputValidatorUtils.qml, CodeInputUtils.qml), which
// read `handler_revision` so that installing a handler evaluates again every binding that called
// the utility before. Texts cross to the handlers as UTF-8.
//
// All windows share one instance of each, so handlers are plain functions: a handler must not
// depend on the window or controller that installed it. A callback without a handler returns its
// type's default (false, 0, an empty string). Neither class is default-constructible, so that
// the QML engine takes its instance from create().

namespace Zorv::UI {

class InputValidatorUtils : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(InputValidatorBackend)
    QML_SINGLETON
    Q_PROPERTY(int handler_revision READ handler_revision NOTIFY handler_changed FINAL)

public:
    // matches(text, pattern): whether `text` is acceptable for `pattern`.
    using MatchesHandler = bool (*)(const std::string& text, const std::string& pattern);

    explicit InputValidatorUtils(QObject* parent);
    static InputValidatorUtils* create(QQmlEngine* engine, QJSEngine*);

    void on_matches(MatchesHandler handler);
    bool invoke_matches(const std::string& text, const std::string& pattern) const;

    Q_INVOKABLE bool matches(const QString& text, const QString& pattern) const;
    int handler_revision() const { return revision_; }

signals:
    void handler_changed();

private:
    MatchesHandler matches_ = nullptr;
    int revision_ = 0;
};

class CodeInputUtils : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CodeInputBackend)
    QML_SINGLETON
    Q_PROPERTY(int handler_revision READ handler_revision NOTIFY handler_changed FINAL)

public:
    // byte_offset(text, character_index): where that character starts in the UTF-8 text.
    using ByteOffsetHandler = int (*)(const std::string& text, int character_index);
    // character_offset(text, byte_index): how many characters start before that byte.
    using CharacterOffsetHandler = int (*)(const std::string& text, int byte_index);
    // slice(text, from, to): the characters from index `from` up to, not including, `to`.
    using SliceHandler = std::string (*)(const std::string& text, int from, int to);

    explicit CodeInputUtils(QObject* parent);
    static CodeInputUtils* create(QQmlEngine* engine, QJSEngine*);

    void on_byte_offset(ByteOffsetHandler handler);
    void on_character_offset(CharacterOffsetHandler handler);
    void on_slice(SliceHandler handler);

    int invoke_byte_offset(const std::string& text, int character_index) const;
    int invoke_character_offset(const std::string& text, int byte_index) const;
    std::string invoke_slice(const std::string& text, int from, int to) const;

    Q_INVOKABLE int byte_offset(const QString& text, int character_index) const;
    Q_INVOKABLE int character_offset(const QString& text, int byte_index) const;
    Q_INVOKABLE QString slice(const QString& text, int from, int to) const;
    int handler_revision() const { return revision_; }

signals:
    void handler_changed();

private:
    void installed();

    ByteOffsetHandler byte_offset_ = nullptr;
    CharacterOffsetHandler character_offset_ = nullptr;
    SliceHandler slice_ = nullptr;
    int revision_ = 0;
};

}  // namespace Zorv::UI
