#!/bin/sh
# The co_await check refuses a statement that builds a temporary before it
# suspends, and passes the same work with every such value named first.
set -eu
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
expect() {
    printf '%s\n' "$3" > "$work/sample.cpp"
    if "$source_root/scripts/check-co-await-temporaries" "$work/sample.cpp" >/dev/null 2>&1; then
        got=passed
    else
        got=refused
    fi
    if [ "$got" != "$1" ]; then
        echo "FAIL: $2: expected $1, got $got" >&2
        failed=1
    fi
}

expect refused "a string built in the argument list" \
    'Task<void> f() { co_await hub.download(repository, QString::fromLatin1(revision), folder); }'
expect refused "a capturing lambda over several lines" \
    'Task<void> f() {
    co_await hub.download(repository,
        [wanted](const HubFile &file) { return file.path == wanted; }, token);
}'
expect refused "a braced value" \
    'Task<void> f() { co_await report(progress, {Stage::part, index + 1, parts}, token); }'
expect refused "a string literal" 'Task<void> f() { co_await open("models.json"); }'
expect refused "a member called on a call result" \
    'Task<Files> f() { const Files files = co_await Models::standard().ensure(hub, token); co_return files; }'
expect refused "a call nested in an enclosing call" \
    'Task<void> f() { list.append(co_await fetch(name.trimmed())); }'
expect refused "a temporary in an if condition" \
    'Task<void> f() { if (const auto value = co_await fetch(QStringLiteral("x"))) use(value); }'

expect passed "named values, member accesses and scalars" \
    'Task<void> f() {
    const QString revision = QString::fromLatin1(main);
    auto wanted = [name](const HubFile &file) { return file.path == name; };
    QCoro::Task<void> downloading = hub.download(m_repository, revision, wanted, state->token, 3, -1.5, true);
    co_await downloading;
    co_await std::move(downloading);
    list.append(co_await std::move(fetching));
    co_await wake.future();
    co_await QCoro::moveToThread(&worker);
    const int value = (co_await consuming).failure;
}'
expect passed "words in comments and strings" \
    'void f() {
    // co_await hub.download(QString::fromLatin1("x"));
    log("co_await run(QStringLiteral(y))");
}'
exit $failed
