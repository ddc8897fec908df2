/*
 * Decodes the speech host's report and turns it into checks that pass or throw. fromJson builds
 * the whole value or throws, and the three checks then read it without changing it. A protocol or
 * grant that does not fit gives access; a host or model that cannot serve yet gives one of the
 * unavailable kinds.
 */
#include "QuorinSpeechCapabilities.h"

#include "JsonReader.h"
#include "QuorinSpeech.h"

namespace vrell {

namespace {

QStringList strings(const JsonReader &reader, const QString &key)
{
    QStringList values;
    const QJsonArray array = reader.array(key);
    for (qsizetype index = 0; index < array.size(); ++index) {
        // Without this test toString would turn a non-string into an empty string. A number at
        // index 1 of modelIds is reported as modelIds[1].
        if (!array[index].isString())
            throw JsonDecodeError(QStringLiteral("%1.%2[%3] must be a string").arg(reader.path(), key).arg(index));
        values.append(array[index].toString());
    }
    return values;
}

} // namespace

QuorinSpeechCapabilities QuorinSpeechCapabilities::fromJson(const JsonReader &reader)
{
    QuorinSpeechCapabilities capabilities;
    capabilities.protocolVersion = reader.integer(QStringLiteral("protocolVersion"));
    capabilities.available = reader.boolean(QStringLiteral("available"));
    capabilities.reason = reader.optionalString(QStringLiteral("reason"));
    capabilities.compute = reader.optionalString(QStringLiteral("compute"));
    capabilities.experimental = reader.optionalBoolean(QStringLiteral("experimental"));
    capabilities.models = reader.objects(QStringLiteral("models"), [](const JsonReader &model) {
        return Model{model.string(QStringLiteral("id")), model.boolean(QStringLiteral("installed")),
                     model.optionalBoolean(QStringLiteral("ready")).value_or(false)};
    });
    const JsonReader grant = reader.object(QStringLiteral("grant"));
    capabilities.grant = {strings(grant, QStringLiteral("modelIds")), strings(grant, QStringLiteral("modes"))};
    return capabilities;
}

void QuorinSpeechCapabilities::requireSupported() const
{
    // all_of holds for an empty list, so a grant without models passes here and is refused by
    // requireAvailable. The modes are compared as whole lists, so even a repeated "transcribe" is
    // refused.
    const bool knownModels = std::all_of(grant.modelIds.begin(), grant.modelIds.end(), [](const QString &id) {
        return std::find(QuorinSpeechClient::modelIDs.begin(), QuorinSpeechClient::modelIDs.end(), id)
            != QuorinSpeechClient::modelIDs.end();
    });
    if (protocolVersion != 1 || models.size() > 2 || !knownModels
        || grant.modes != QStringList{QStringLiteral("transcribe")})
        throw QuorinSpeechError::access();
}

void QuorinSpeechCapabilities::requireAvailable(const QString &modelID) const
{
    if (!grant.modelIds.contains(modelID))
        throw QuorinSpeechError::access();
    if (available)
        return;
    // The limit counts UTF-8 bytes: 200 characters of three bytes make 600, and the general text
    // is used instead. A missing reason counts as 0 and goes the same way.
    const qsizetype reasonBytes = reason ? reason->toUtf8().size() : 0;
    if (reasonBytes >= 1 && reasonBytes <= 512)
        throw QuorinSpeechError::hostUnavailable(*reason);
    throw QuorinSpeechError::unavailable();
}

void QuorinSpeechCapabilities::requireReady(const QString &modelID) const
{
    const bool ready = std::any_of(models.begin(), models.end(), [&](const Model &model) {
        return model.id == modelID && model.installed && model.ready;
    });
    if (!ready)
        throw QuorinSpeechError::unavailable();
}

} // namespace vrell
