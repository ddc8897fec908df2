/*
 * Holds the application's settings as typed fields in memory and mirrors changes into a QSettings
 * domain. The constructor drops obsolete keys and then reads the domain through helpers that turn
 * a missing or unfit value into a default. Setters update the field first, then the domain, then
 * save, and emit changed() last, so a listener already reads the new value. A failed save undoes
 * nothing: the field and the domain keep the change, m_saveFailed records the state and a timer
 * calls save() again. replaceModifierOnlyHotkey() is the exception that leaves the domain alone.
 */
#include "SettingsStore.h"

#include "DefaultsDomains.h"
#include "IcuRegularExpression.h"
#include "JsonReader.h"

#include <QUuid>
#include <algorithm>

namespace vrell {
namespace {

// Judges by the stored type, not by the value: a Boolean or a Double is no integer here, so
// storedInt() gives its fallback for true or 2.5 instead of converting it.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Saturates where a plain cast would change the number: 3000000000 becomes 2147483647.
int boundedInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The domain's own Boolean reading: numbers are true when non-zero, strings
// when they say "yes", "true" or a non-zero number; anything else is false.
bool lenientBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        // Trimming and lower-casing come first, so " Yes " counts as true. toLongLong() gives 0
        // for text it cannot parse, which makes "on" false and "2" true.
        return text == QLatin1String("yes") || text == QLatin1String("true") || text.toLongLong() != 0;
    }
    default:
        // A missing key arrives as an invalid QVariant and ends here as false, so this reading
        // suits settings that are off by default.
        return isInteger(value) && value.toLongLong() != 0;
    }
}

// The domain's own integer reading: numbers truncated, numeric strings
// parsed, Booleans as 0 or 1, anything else 0.
int lenientInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
        // The clamp has to come before the cast, because converting a double outside the range of
        // qint64 is undefined behaviour. 1e300 becomes 9.0e18 and then 2147483647; -2.9 is
        // truncated to -2.
        return boundedInt(qint64(std::clamp(value.toDouble(), -9.0e18, 9.0e18)));
    case QMetaType::QString:
        return boundedInt(value.toString().trimmed().toLongLong());
    default:
        return isInteger(value) ? boundedInt(value.toLongLong()) : 0;
    }
}

// The strict counterpart of lenientBool(): a stored 1 or "true" gives the fallback, and so does a
// missing key. Settings that are on by default need this, since the lenient reading would turn
// them off when nothing is stored.
bool storedBool(const QVariant &value, bool fallback)
{
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

// The fallback replaces a value of the wrong type only. An integer that is merely too large or too
// small is saturated, and limiting it to a sensible range is left to the caller.
int storedInt(const QVariant &value, int fallback)
{
    return isInteger(value) ? boundedInt(value.toLongLong()) : fallback;
}

// An empty string that was stored stays a value; only a missing key or another type gives nothing.
std::optional<QString> storedString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? std::optional(value.toString()) : std::nullopt;
}

// Reads settings stored as encoded bytes. A missing key, another type or a JsonDecodeError gives
// the fallback as a whole; any other exception passes through to the constructor's caller. The
// stored bytes are not touched.
template <typename Decoded, typename Decode> Decoded decodedData(const QVariant &value, Decode decode, Decoded fallback)
{
    if (value.typeId() != QMetaType::QByteArray)
        return fallback;
    try {
        return decode(value.toByteArray());
    } catch (const JsonDecodeError &) {
        return fallback;
    }
}

// All or nothing: one value that is not a Boolean discards the whole map, so {"org.example.a":
// true, "org.example.b": 1} reads as empty rather than as one entry.
QMap<QString, bool> storedOverrides(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = value.toMap();
    QMap<QString, bool> overrides;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() != QMetaType::Bool)
            return {};
        overrides.insert(it.key(), it.value().toBool());
    }
    return overrides;
}

// storedOverrides() accepts only a QVariantMap with Boolean values, so this form must be kept for
// the overrides to read back.
QVariantMap variantMap(const QMap<QString, bool> &overrides)
{
    QVariantMap map;
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Makes a new id on every call. The constructor does not store the default, so until
// setReplacements() writes a list the entry has a different id after each start.
QList<Replacement> defaultReplacements()
{
    return {Replacement{QUuid::createUuid(), QStringLiteral("velmor vrell"), QStringLiteral("Velmora Vrell")}};
}

bool fullyMatches(const QString &pattern, const QString &text)
{
    return IcuRegularExpression(pattern).isFoundIn(text);
}

} // namespace

// The domain is held by reference and must outlive the store. Values that are clamped, filtered or
// defaulted below change only the fields; what is stored stays as it was until a setter writes
// that key.
SettingsStore::SettingsStore(QSettings &domain, QStringList supportedLanguageCodes, QObject *parent)
    : QObject(parent)
    , m_domain(domain)
{
    bool removedObsolete = false;
    for (const QString &key : SettingsKeys::obsolete) {
        // Has to be asked before remove(), which leaves no trace of the key. The flag spares a
        // save at start when there was nothing to remove.
        removedObsolete = removedObsolete || m_domain.contains(key);
        m_domain.remove(key);
    }
    // The timer is set up before the first possible save(), which starts it on failure. Nobody can
    // be connected to saveFailedChanged() yet, so a failure during construction shows only in
    // m_saveFailed.
    m_saveRetry.setInterval(saveRetryInterval);
    connect(&m_saveRetry, &QTimer::timeout, this, &SettingsStore::save);
    if (removedObsolete)
        save();

    const auto stored = [this](const QString &key) { return m_domain.value(key); };
    // A negative stored version counts as 0, the same as never seen.
    m_meetingSetupSeenVersion = std::max(0, lenientInt(stored(SettingsKeys::meetingSetupSeenVersion)));
    m_meetingSetupCompletedVersion = std::max(0, lenientInt(stored(SettingsKeys::meetingSetupCompletedVersion)));
    m_quorinSpeechConnectionPath = storedString(stored(SettingsKeys::quorinSpeechConnectionPath));
    m_quorinSpeechConnectionID = storedString(stored(SettingsKeys::quorinSpeechConnectionID));
    m_quorinSetupSelected = lenientBool(stored(SettingsKeys::quorinSetupSelected));
    m_hotkey = decodedData(stored(SettingsKeys::hotkey), &Hotkey::fromJsonBytes, Hotkey::defaultDictation());
    m_meetingHotkey = decodedData(stored(SettingsKeys::meetingHotkey), &Hotkey::fromJsonBytes,
                                  Hotkey::defaultMeeting());
    m_meetingShortcutEnabled = storedBool(stored(SettingsKeys::meetingShortcutEnabled), true);
    m_launchAtLogin = lenientBool(stored(SettingsKeys::launchAtLogin));
    m_microphoneUID = storedString(stored(SettingsKeys::microphoneUID));
    m_onboardingComplete = lenientBool(stored(SettingsKeys::onboardingComplete));
    // No integer stored gives 100; -5 gives 0, and anything above maximumHistoryLimit gives that
    // maximum.
    m_historyLimit = std::clamp(storedInt(stored(SettingsKeys::historyLimit), 100), 0, maximumHistoryLimit);
    m_polishLevel = PolishLevels::fromRawValue(storedString(stored(SettingsKeys::polishLevel)).value_or(QString()))
                        .value_or(PolishLevel::Standard);
    m_replacements = decodedData(stored(SettingsKeys::replacements), &Replacement::decodeList, defaultReplacements());
    m_soundCues = storedBool(stored(SettingsKeys::soundCues), true);
    m_liveTyping = storedBool(stored(SettingsKeys::liveTyping), false);
    m_handsFree = storedBool(stored(SettingsKeys::handsFree), true);
    m_historyEnabled = storedBool(stored(SettingsKeys::historyEnabled), true);
    m_spokenPunctuation = lenientBool(stored(SettingsKeys::spokenPunctuation));
    m_snippets = decodedData(stored(SettingsKeys::snippets), &Snippet::decodeList, QList<Snippet>());
    // An empty optional never equals a string, so a missing key, like any text other than
    // "multilingual", selects Fast.
    m_recognitionMode = storedString(stored(SettingsKeys::recognitionMode)) == QStringLiteral("multilingual")
        ? RecognitionMode::Multilingual
        : RecognitionMode::Fast;
    m_recognitionLanguage = storedString(stored(SettingsKeys::recognitionLanguage));
    // A code that is no longer supported is dropped from the field only; the domain still holds
    // it.
    if (m_recognitionLanguage && !supportedLanguageCodes.contains(*m_recognitionLanguage))
        m_recognitionLanguage.reset();
    m_meetingNotesEnabled = storedBool(stored(SettingsKeys::meetingNotesEnabled), false);
    m_meetingAutoDetect = storedBool(stored(SettingsKeys::meetingAutoDetect), false);
    // Two sieves of different strictness: storedOverrides() rejects the whole map for one wrong
    // type, while the filter drops single entries whose key has the wrong form.
    m_meetingAppOverrides = filteredMeetingAppOverrides(storedOverrides(stored(SettingsKeys::meetingAppOverrides)));
    m_meetingKeepRecordings = storedBool(stored(SettingsKeys::meetingKeepRecordings), false);
    // No integer stored gives 30 days; 0 becomes 1 and 1000 becomes 365.
    m_meetingRetentionDays = std::clamp(storedInt(stored(SettingsKeys::meetingRetentionDays), 30), 1, 365);
    m_meetingSummaryLanguage = validMeetingSummaryLanguage(storedString(stored(SettingsKeys::meetingSummaryLanguage)));
    m_meetingCalendarLinking = storedBool(stored(SettingsKeys::meetingCalendarLinking), false);
    m_meetingDiarization = storedBool(stored(SettingsKeys::meetingDiarization), false);
}

// Runs after every write and again from the retry timer. Starting a running QTimer restarts it, so
// another failed save puts the retry off by a full interval; a success stops it.
void SettingsStore::save()
{
    const bool failed = !DefaultsDomains::save(m_domain);
    if (failed)
        m_saveRetry.start();
    else
        m_saveRetry.stop();
    // Signals only a change of state: the results ok, failed, failed, ok emit twice. The field is
    // set before the signal so that a listener reads the new state.
    if (failed == m_saveFailed)
        return;
    m_saveFailed = failed;
    emit saveFailedChanged();
}

// The value stays in the domain when the save fails, so the retry needs neither key nor value.
void SettingsStore::write(const QString &key, const QVariant &value)
{
    m_domain.setValue(key, value);
    save();
}

// No value removes the key instead of storing an empty string, because storedString() would read
// that back as a value that was set.
void SettingsStore::writeOptional(const QString &key, const std::optional<QString> &value)
{
    if (value)
        m_domain.setValue(key, *value);
    else
        m_domain.remove(key);
    save();
}

// `stored` is the form the constructor can read back, which may differ from the field's type.
// There is no comparison with the old value: assigning an equal one saves and signals again. As
// write() saves first, saveFailedChanged() can arrive before changed().
template <typename Value>
void SettingsStore::assign(Value &field, const Value &value, const QString &key, const QVariant &stored)
{
    field = value;
    write(key, stored);
    emit changed(key);
}

void SettingsStore::setMeetingSetupSeenVersion(int version)
{
    assign(m_meetingSetupSeenVersion, version, SettingsKeys::meetingSetupSeenVersion, version);
}
void SettingsStore::setMeetingSetupCompletedVersion(int version)
{
    assign(m_meetingSetupCompletedVersion, version, SettingsKeys::meetingSetupCompletedVersion, version);
}
void SettingsStore::setQuorinSetupSelected(bool selected)
{
    assign(m_quorinSetupSelected, selected, SettingsKeys::quorinSetupSelected, selected);
}
void SettingsStore::setMeetingShortcutEnabled(bool enabled)
{
    assign(m_meetingShortcutEnabled, enabled, SettingsKeys::meetingShortcutEnabled, enabled);
}
void SettingsStore::setLaunchAtLogin(bool enabled)
{
    assign(m_launchAtLogin, enabled, SettingsKeys::launchAtLogin, enabled);
}
void SettingsStore::setOnboardingComplete(bool complete)
{
    assign(m_onboardingComplete, complete, SettingsKeys::onboardingComplete, complete);
}
void SettingsStore::setHistoryLimit(int limit)
{
    assign(m_historyLimit, limit, SettingsKeys::historyLimit, limit);
}
void SettingsStore::setPolishLevel(PolishLevel level)
{
    assign(m_polishLevel, level, SettingsKeys::polishLevel, PolishLevels::rawValue(level));
}
void SettingsStore::setSoundCues(bool enabled)
{
    assign(m_soundCues, enabled, SettingsKeys::soundCues, enabled);
}
void SettingsStore::setLiveTyping(bool enabled)
{
    assign(m_liveTyping, enabled, SettingsKeys::liveTyping, enabled);
}
void SettingsStore::setHandsFree(bool enabled)
{
    assign(m_handsFree, enabled, SettingsKeys::handsFree, enabled);
}
void SettingsStore::setHistoryEnabled(bool enabled)
{
    assign(m_historyEnabled, enabled, SettingsKeys::historyEnabled, enabled);
}
void SettingsStore::setSpokenPunctuation(bool enabled)
{
    assign(m_spokenPunctuation, enabled, SettingsKeys::spokenPunctuation, enabled);
}
void SettingsStore::setRecognitionMode(RecognitionMode mode)
{
    // The constructor knows only the text "multilingual", so rawValue() must give exactly that for
    // the Multilingual mode to survive a restart.
    assign(m_recognitionMode, mode, SettingsKeys::recognitionMode, RecognitionModes::rawValue(mode));
}
void SettingsStore::setMeetingNotesEnabled(bool enabled)
{
    assign(m_meetingNotesEnabled, enabled, SettingsKeys::meetingNotesEnabled, enabled);
}
void SettingsStore::setMeetingAutoDetect(bool enabled)
{
    assign(m_meetingAutoDetect, enabled, SettingsKeys::meetingAutoDetect, enabled);
}
void SettingsStore::setMeetingKeepRecordings(bool enabled)
{
    assign(m_meetingKeepRecordings, enabled, SettingsKeys::meetingKeepRecordings, enabled);
}
void SettingsStore::setMeetingCalendarLinking(bool enabled)
{
    assign(m_meetingCalendarLinking, enabled, SettingsKeys::meetingCalendarLinking, enabled);
}
void SettingsStore::setMeetingDiarization(bool enabled)
{
    assign(m_meetingDiarization, enabled, SettingsKeys::meetingDiarization, enabled);
}
void SettingsStore::setHotkey(const Hotkey &hotkey)
{
    // Stored as bytes because decodedData() takes nothing else; a string would read back as the
    // default hotkey.
    assign(m_hotkey, hotkey, SettingsKeys::hotkey, hotkey.toJsonBytes());
}
// Puts a chord in place of a hotkey that is a lone modifier key, in memory only: listeners are
// told, but the stored hotkey returns at the next start unless setHotkey() replaces it. With the
// default {58, 0, true}, a first call with {46, 0x140000, false} takes effect and a second does
// nothing, since the current hotkey is no longer a lone modifier.
void SettingsStore::replaceModifierOnlyHotkey(const Hotkey &chord)
{
    if (!m_hotkey.isModifierKey || m_hotkey == chord)
        return;
    m_hotkey = chord;
    emit changed(SettingsKeys::hotkey);
}
void SettingsStore::setMeetingHotkey(const Hotkey &hotkey)
{
    assign(m_meetingHotkey, hotkey, SettingsKeys::meetingHotkey, hotkey.toJsonBytes());
}
void SettingsStore::setReplacements(const QList<Replacement> &replacements)
{
    assign(m_replacements, replacements, SettingsKeys::replacements, Replacement::encodeList(replacements));
}
void SettingsStore::setSnippets(const QList<Snippet> &snippets)
{
    assign(m_snippets, snippets, SettingsKeys::snippets, Snippet::encodeList(snippets));
}

void SettingsStore::setMeetingAppOverrides(const QMap<QString, bool> &overrides)
{
    // Filtered once for both the field and the domain, so the two agree; entries that do not pass
    // are dropped without notice.
    const QMap<QString, bool> filtered = filteredMeetingAppOverrides(overrides);
    assign(m_meetingAppOverrides, filtered, SettingsKeys::meetingAppOverrides, variantMap(filtered));
}

void SettingsStore::setMeetingRetentionDays(int days)
{
    // The same bounds as in the constructor, so the value in use is also the one the next start
    // reads.
    const int bounded = std::clamp(days, 1, 365);
    assign(m_meetingRetentionDays, bounded, SettingsKeys::meetingRetentionDays, bounded);
}

// Optional settings bypass assign(), which can only set a key, and go through writeOptional() so
// that no value removes it. The order stays the same: field, domain, signal.
void SettingsStore::setQuorinSpeechConnectionPath(const std::optional<QString> &path)
{
    m_quorinSpeechConnectionPath = path;
    writeOptional(SettingsKeys::quorinSpeechConnectionPath, path);
    emit changed(SettingsKeys::quorinSpeechConnectionPath);
}

void SettingsStore::setQuorinSpeechConnectionID(const std::optional<QString> &identity)
{
    m_quorinSpeechConnectionID = identity;
    writeOptional(SettingsKeys::quorinSpeechConnectionID, identity);
    emit changed(SettingsKeys::quorinSpeechConnectionID);
}

void SettingsStore::setMicrophoneUID(const std::optional<QString> &uid)
{
    m_microphoneUID = uid;
    writeOptional(SettingsKeys::microphoneUID, uid);
    emit changed(SettingsKeys::microphoneUID);
}

void SettingsStore::setRecognitionLanguage(const std::optional<QString> &code)
{
    m_recognitionLanguage = code;
    writeOptional(SettingsKeys::recognitionLanguage, code);
    emit changed(SettingsKeys::recognitionLanguage);
}

void SettingsStore::setMeetingSummaryLanguage(const std::optional<QString> &tag)
{
    // An invalid tag clears the setting instead of keeping the previous one. The field, not `tag`,
    // is written next, so the trimmed form is what gets stored.
    m_meetingSummaryLanguage = validMeetingSummaryLanguage(tag);
    writeOptional(SettingsKeys::meetingSummaryLanguage, m_meetingSummaryLanguage);
    emit changed(SettingsKeys::meetingSummaryLanguage);
}

// A version of 1 or more in either field is enough to skip the introduction.
bool SettingsStore::meetingSetupNeedsIntroduction() const
{
    return m_meetingSetupSeenVersion < 1 && m_meetingSetupCompletedVersion < 1;
}

// The maximum keeps a higher version from being lowered: 0 becomes 1, 3 stays 3. With `completed`
// false the completed version is left as it is; with true there are two separate saves and two
// changed() signals.
void SettingsStore::recordMeetingSetupReview(bool completed)
{
    setMeetingSetupSeenVersion(std::max(m_meetingSetupSeenVersion, 1));
    if (completed)
        setMeetingSetupCompletedVersion(std::max(m_meetingSetupCompletedVersion, 1));
}

// Keeps keys made of at least two dot-separated parts of ASCII letters, digits and hyphens:
// "org.example.App" stays, while "example", "org..app" and "org.my_app" go. The limit of 255
// counts UTF-8 bytes and is checked before the pattern runs.
QMap<QString, bool> SettingsStore::filteredMeetingAppOverrides(const QMap<QString, bool> &overrides)
{
    QMap<QString, bool> filtered;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.key().toUtf8().size() <= 255
            && fullyMatches(QStringLiteral("^[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+$"), it.key()))
            filtered.insert(it.key(), it.value());
    }
    return filtered;
}

// Gives the trimmed tag, or nothing when its form is wrong. Two or three letters may be followed
// by hyphenated parts of two to eight letters or digits: "en" and "zh-Hant-TW" pass, "english" and
// "en_US" do not. Only the form is checked, not whether such a language exists.
std::optional<QString> SettingsStore::validMeetingSummaryLanguage(const std::optional<QString> &tag)
{
    if (!tag)
        return std::nullopt;
    const QString trimmed = tag->trimmed();
    if (trimmed.toUtf8().size() <= 63 && fullyMatches(QStringLiteral("^[A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})*$"), trimmed))
        return trimmed;
    return std::nullopt;
}

} // namespace vrell
