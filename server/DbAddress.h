#pragma once
// Where the service's database is, as given to --db.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace rhserver {

class WrittenSystem;

enum class Engine { SQLite, PostgreSQL };

// "sqlite:PATH" or "postgresql://user[:password]@host[:port][,host[:port]…]/dbname[?key=value&…]",
// libpq's form: with several hosts, connections go to the first that takes writes.
struct DbAddress {
    Engine engine = Engine::SQLite;
    QString path; // SQLite
    QString host, user, password, database;
    int port = 5432;
    // Every host with its port, in order (host and port are the first), and libpq settings.
    QStringList hosts;
    QList<int> ports;
    QStringList settings; // key=value
    bool severalHosts() const { return hosts.size() > 1; }
    // SQLite: a commit is acknowledged once it is on the disk (synchronous=FULL), so it survives a
    // power cut; without, only a killed process (NORMAL), for less time per write.
    bool fullSync = true;
    // PostgreSQL: the system and timeline written to, shared by every copy of the parsed address.
    std::shared_ptr<WrittenSystem> written;

    static std::optional<DbAddress> parse(const QString& url, QString* error);
    QString display() const; // without the password
};

} // namespace rhserver
