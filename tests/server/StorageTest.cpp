// Schema versions, --init, the embedded service, and (with RH_TEST_PG) the PostgreSQL engine.

#include "PgTesting.h"
#include "ServerHarness.h"
#include "contract/Methods.h"

#include "server/RhServer.h"
#include "server/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace testing_rh;
namespace ErrorCode = protocol::ErrorCode;

namespace {

TEST(Storage, UninitialisedDatabaseIsNeverServed) {
    ServerProcess server;
    QString out;
    // No file at all, and an empty file: both point the operator to --init.
    EXPECT_NE(ServerProcess::runToEnd({"--listen", "127.0.0.1:0", "--db", server.dbUrl()}, &out),
              0);
    EXPECT_TRUE(out.contains(QStringLiteral("--init"))) << out.toStdString();
    EXPECT_FALSE(QFile::exists(server.dbPath()));
    QFile empty(server.dbPath());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_NE(ServerProcess::runToEnd({"--listen", "127.0.0.1:0", "--db", server.dbUrl()}, &out),
              0);
    EXPECT_TRUE(out.contains(QStringLiteral("--init"))) << out.toStdString();

    rhserver::RhServer embedded({server.dbUrl(), {}, protocol::DefaultMaxMessage, 1});
    QString error;
    EXPECT_FALSE(embedded.start(QHostAddress::LocalHost, 0, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("--init"))) << error.toStdString();
    EXPECT_FALSE(rhserver::RhServer({QStringLiteral("mysql://x"), {}, 1024, 1})
                     .start(QHostAddress::LocalHost, 0, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Storage, InitCreatesTheSchemaOnceAndKeepsData) {
    ServerProcess server;
    QString out;
    ASSERT_EQ(ServerProcess::runToEnd({"--init", "--db", server.dbUrl()}, &out), 0)
        << out.toStdString();
    // Without demo data: the general record alone, no branches.
    EXPECT_EQ(storedValue(server.dbPath(),
                          QStringLiteral("SELECT COUNT(*) FROM PARAMRH WHERE CDPARAMRH = '1'")),
              QStringLiteral("1"));
    EXPECT_EQ(storedValue(server.dbPath(), QStringLiteral("SELECT COUNT(*) FROM FILIAL")),
              QStringLiteral("0"));
    ASSERT_TRUE(server.initDemo(&out)) << out.toStdString();
    ASSERT_TRUE(server.start());
    {
        LineClient c(server.port());
        ASSERT_TRUE(c.open().ok);
        ASSERT_TRUE(
            c.call(QStringLiteral("SetInsPad"), {QStringLiteral("02003"), QStringLiteral("0001")})
                .ok);
    }
    server.stop();
    const QString before = dumpStoredData(server.dbPath());
    ASSERT_TRUE(server.initDemo(&out)) << out.toStdString();
    EXPECT_EQ(dumpStoredData(server.dbPath()), before);
    EXPECT_EQ(storedValue(server.dbPath(), QStringLiteral("SELECT MAX(NRVERSAO) FROM RHVERSAO")),
              QString::number(rhserver::SchemaVersion));
    EXPECT_EQ(auditRows(server.dbPath()).size(), 1);
    EXPECT_EQ(storedValue(server.dbPath(), QStringLiteral("PRAGMA journal_mode")),
              QStringLiteral("wal"));
}

// Database addresses as libpq writes them: several hosts go in order to the primary.
TEST(Storage, DatabaseAddresses) {
    struct Case {
        const char* url;
        QStringList hosts;
        QList<int> ports;
        QStringList settings;
        const char* refusal; // part of the message, or null when taken
    };
    const Case cases[] = {
        {"postgresql://rh:s%40nha@db1/rh", {"db1"}, {5432}, {}, nullptr},
        {"postgres://rh@db1:5433,db2:5434/rh",
         {"db1", "db2"},
         {5433, 5434},
         {"target_session_attrs=read-write"},
         nullptr},
        {"postgresql://rh@[::1]:6000,db2/rh?target_session_attrs=any&sslmode=require",
         {"::1", "db2"},
         {6000, 5432},
         {"target_session_attrs=any", "sslmode=require"},
         nullptr},
        {"postgresql://rh@db1:99999/rh", {}, {}, {}, "ilegível"},
        {"postgresql://rh@db1,/rh", {}, {}, {}, "ilegível"},
        {"postgresql://rh@db1:5432", {}, {}, {}, "servidor e banco"},
        {"postgresql://rh@db1/rh?options=-c%20x", {}, {}, {}, "não aceito"},
        {"postgresql://rh@db1/rh?sslmode=a%27b", {}, {}, {}, "não aceito"},
        {"mysql://rh@db1/rh", {}, {}, {}, "não reconhecido"},
    };
    for (const Case& c : cases) {
        QString error;
        const auto a = rhserver::DbAddress::parse(QString::fromUtf8(c.url), &error);
        if (c.refusal) {
            EXPECT_FALSE(a) << c.url;
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(a) << c.url << ": " << error.toStdString();
        EXPECT_EQ(a->hosts, c.hosts) << c.url;
        EXPECT_EQ(a->ports, c.ports) << c.url;
        EXPECT_EQ(a->settings, c.settings) << c.url;
        EXPECT_EQ(a->user, QStringLiteral("rh"));
        EXPECT_EQ(a->database, QStringLiteral("rh"));
    }
    EXPECT_EQ(rhserver::DbAddress::parse(QStringLiteral("postgresql://rh:s%40nha@db1/rh"), nullptr)
                  ->password,
              QStringLiteral("s@nha"));
}

// Which PostgreSQL servers are written to, once one of system A on timeline 2 has been: a
// promoted standby yes, an old primary started again or another system's server never.
TEST(Storage, ServersWrittenTo) {
    using rhserver::ServerIdentity;
    using Verdict = rhserver::WrittenSystem::Verdict;
    const auto server = [](const char* system, int timeline) {
        return ServerIdentity{QString::fromLatin1(system), timeline, timeline > 0, 1, {}};
    };
    rhserver::WrittenSystem written;
    QString why;
    EXPECT_EQ(written.judge(server("B", 1), &why), Verdict::Newer); // nothing written yet
    written.adopt(server("A", 2));
    const struct {
        ServerIdentity server;
        Verdict verdict;
        const char* why;
    } cases[] = {
        {server("A", 2), Verdict::Same, ""},
        {server("A", 0), Verdict::Same, ""}, // a standby: its writes fail by themselves
        {server("A", 3), Verdict::Newer, ""},
        {server("A", 1), Verdict::Refused, "primário antigo"},
        {server("B", 2), Verdict::Refused, "outro sistema"},
        {server("B", 0), Verdict::Refused, "outro sistema"},
    };
    for (const auto& c : cases) {
        why.clear();
        SCOPED_TRACE(c.server.system.toStdString() + std::to_string(c.server.timeline));
        EXPECT_EQ(written.judge(c.server, &why), c.verdict);
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << why.toStdString();
    }
    // After a promotion is written to, the timeline before it is an old primary's.
    written.adopt(server("A", 3));
    EXPECT_EQ(written.judge(server("A", 2), &why), Verdict::Refused);
}

TEST(Storage, LevelsOfACodePicture) {
    EXPECT_EQ(rhserver::levelLengths(QStringLiteral("99.999")), (QVector<int>{2, 5}));
    EXPECT_EQ(rhserver::levelLengths(QStringLiteral("9.99.9999")), (QVector<int>{1, 3, 7}));
    EXPECT_TRUE(rhserver::levelLengths(QString()).isEmpty());
    EXPECT_TRUE(rhserver::levelLengths(QStringLiteral("99..9")).isEmpty());
}

// After open, ping answers ok only while the database takes writes: an outside write lock on the
// SQLite file makes it fail (within about a second) while reads go on; it is ok again once the
// lock is gone.
TEST(Storage, PingIsReadyOnlyWhileTheDatabaseTakesWrites) {
    ServerProcess server;
    QString out;
    ASSERT_TRUE(server.initDemo(&out)) << out.toStdString();
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    LineClient c(server.port());
    ASSERT_TRUE(c.open().ok);
    EXPECT_TRUE(c.call(QStringLiteral("ping"), {}).ok);
    {
        QSqlDatabase lock =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        lock.setDatabaseName(server.dbPath());
        ASSERT_TRUE(lock.open());
        QSqlQuery q(lock);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const protocol::Response locked = c.call(QStringLiteral("ping"), {});
        EXPECT_EQ(locked.errorCode, ErrorCode::StorageFailure) << locked.resultJson;
        EXPECT_TRUE(locked.errorMessage.contains(QStringLiteral("gravações")))
            << locked.errorMessage.toStdString();
        EXPECT_TRUE(c.call(QStringLiteral("GetGeral"), {QStringLiteral("1")}).ok);
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        q.finish();
        lock.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    EXPECT_TRUE(c.call(QStringLiteral("ping"), {}).ok);
    EXPECT_TRUE(auditRows(server.dbPath()).isEmpty());
}

// Another program keeps the write lock nearly all the time but commits every 50 ms: the database
// takes writes, only busily, so the readiness check says ready although it never got the lock.
TEST(Storage, PingIsReadyWhileOtherWritersKeepTheLockBusy) {
    ServerProcess server;
    QString out;
    ASSERT_TRUE(server.initDemo(&out)) << out.toStdString();
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    LineClient c(server.port());
    ASSERT_TRUE(c.open().ok);
    std::atomic<int> commits{0};
    std::atomic<bool> done{false};
    std::thread busy([&] {
        const QString name = QStringLiteral("busy");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(server.dbPath());
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("CREATE TABLE OUTRO_PROGRAMA (N INTEGER)"));
                while (!done && q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                    q.exec(QStringLiteral("INSERT INTO OUTRO_PROGRAMA VALUES (1)"));
                    QThread::msleep(50);
                    if (q.exec(QStringLiteral("COMMIT"))) ++commits;
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    QElapsedTimer started;
    started.start();
    while (commits < 2 && started.elapsed() < 5000)
        QThread::msleep(5);
    const protocol::Response pinged = c.call(QStringLiteral("ping"), {});
    done = true;
    busy.join();
    EXPECT_TRUE(pinged.ok) << pinged.errorMessage.toStdString();
    EXPECT_GT(commits.load(), 10) << "the other program must have kept the lock during the ping";
}

// A write waiting on an outside lock of the SQLite file holds up no other client: a read is
// served by another worker, and ping, opened or not, by the one kept for it.
TEST(Storage, AWriteWaitingOnALockedDatabaseHoldsUpNoOtherClient) {
    ServerProcess server;
    QString out;
    ASSERT_TRUE(server.initDemo(&out)) << out.toStdString();
    ASSERT_TRUE(server.start({QStringLiteral("--workers"), QStringLiteral("2")}))
        << server.log().toStdString();
    LineClient writer(server.port()), reader(server.port()), health(server.port()),
        stranger(server.port());
    ASSERT_TRUE(writer.open().ok);
    ASSERT_TRUE(reader.open(QStringLiteral("0002")).ok);
    ASSERT_TRUE(health.open(QStringLiteral("0003")).ok);
    {
        QSqlDatabase lock =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        lock.setDatabaseName(server.dbPath());
        ASSERT_TRUE(lock.open());
        QSqlQuery q(lock);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        writer.send(QByteArray::fromStdString(protocol::requestJson(
            7, QStringLiteral("SetInsPad"), {QStringLiteral("01002"), QStringLiteral("0001")})));
        EXPECT_TRUE(reader.call(QStringLiteral("GetGeral"), {QStringLiteral("1")}).ok);
        EXPECT_EQ(health.call(QStringLiteral("ping"), {}).errorCode, ErrorCode::StorageFailure);
        EXPECT_TRUE(stranger.call(QStringLiteral("ping"), {}).ok);
        EXPECT_FALSE(writer.readLine(1)) << "the write must still be waiting for the lock";
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        q.finish();
        lock.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    const auto answer = writer.readLine();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(parse(*answer).ok) << answer->toStdString();
    EXPECT_TRUE(health.call(QStringLiteral("ping"), {}).ok);
}

// Every general worker waits on a locked file, and one more write names "ping" in its arguments:
// the health check, its open included, still gets its answers at once from the kept worker.
TEST(Storage, TheHealthCheckWaitsBehindNoWork) {
    ServerProcess server;
    QString out;
    ASSERT_TRUE(server.initDemo(&out)) << out.toStdString();
    ASSERT_TRUE(server.start({QStringLiteral("--workers"), QStringLiteral("2")}))
        << server.log().toStdString();
    std::vector<std::unique_ptr<LineClient>> writers;
    for (int i = 0; i < 3; ++i) {
        writers.push_back(std::make_unique<LineClient>(server.port()));
        ASSERT_TRUE(writers.back()->open().ok);
    }
    QSqlDatabase lock =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
    lock.setDatabaseName(server.dbPath());
    ASSERT_TRUE(lock.open());
    {
        QSqlQuery q(lock);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const char* const inspecoes[] = {"01002", "01003", "ping"};
        for (size_t i = 0; i < writers.size(); ++i)
            writers[i]->send(QByteArray::fromStdString(protocol::requestJson(
                int(i), QStringLiteral("SetInsPad"),
                {QString::fromLatin1(inspecoes[i]), QStringLiteral("0001")})));
        QThread::msleep(200); // handed to the workers, now waiting on the lock
        LineClient health(server.port());
        health.send(R"({"jsonrpc":"2.0","id":1,"method":"open","params":{"object":")" +
                    QByteArray(contract::ServerObjectName.data()) + R"(","branch":"0003"}})" +
                    '\n');
        // Well inside the ten seconds a write waits for the lock.
        const auto opened = health.readLine(3000);
        ASSERT_TRUE(opened) << "the open waited behind the writes";
        EXPECT_TRUE(parse(*opened).ok) << opened->toStdString();
        health.send(
            QByteArray::fromStdString(protocol::requestJson(2, QStringLiteral("ping"), {})));
        const auto pinged = health.readLine(3000);
        ASSERT_TRUE(pinged) << "the ping waited behind the writes";
        EXPECT_EQ(parse(*pinged).errorCode, ErrorCode::StorageFailure);
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    }
    lock.close();
    lock = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    for (auto& w : writers)
        EXPECT_TRUE(w->readLine());
}

// An acknowledged write survives a power cut (synchronous=FULL) unless the operator chooses
// otherwise with --sqlite-sync normal.
TEST(Storage, SqliteCommitsReachTheDiskUnlessChosenOtherwise) {
    ServerProcess files;
    QString error;
    ASSERT_TRUE(rhserver::initDatabase(files.dbUrl(), true, &error)) << error.toStdString();
    for (const auto& [fullSync, pragma] : {std::pair{true, "2"}, std::pair{false, "1"}}) {
        auto address = *rhserver::DbAddress::parse(files.dbUrl(), &error);
        if (!fullSync) address.fullSync = false; // the first row checks the default
        rhserver::Storage storage(address);
        ASSERT_TRUE(storage.open(&error)) << error.toStdString();
        QSqlQuery q(storage.db());
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QLatin1String(pragma)) << fullSync;
    }
    QString out;
    EXPECT_EQ(ServerProcess::runToEnd({QStringLiteral("--db"), files.dbUrl(),
                                       QStringLiteral("--sqlite-sync"), QStringLiteral("sempre")},
                                      &out),
              2);
    EXPECT_TRUE(out.contains(QStringLiteral("full ou normal"))) << out.toStdString();
    ServerProcess server;
    server.shareDatabase(files.dbPath());
    EXPECT_TRUE(server.start({QStringLiteral("--sqlite-sync"), QStringLiteral("normal")}))
        << server.log().toStdString();
}

// The desktop host starts the service in-process and calls it with blocking sockets from the
// same thread: the service must answer from threads of its own.
TEST(Storage, EmbeddedServiceAnswersBlockingCallsFromTheStartingThread) {
    ServerProcess files;
    QString error;
    ASSERT_TRUE(rhserver::initDatabase(files.dbUrl(), true, &error)) << error.toStdString();
    rhserver::RhServer first(
        {files.dbUrl(), QStringLiteral("chave"), protocol::DefaultMaxMessage, 2});
    rhserver::RhServer second({files.dbUrl(), {}, protocol::DefaultMaxMessage, 1});
    ASSERT_TRUE(first.start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    ASSERT_TRUE(second.start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    ASSERT_NE(first.port(), second.port());
    rhserver::RhServer clash({files.dbUrl(), {}, protocol::DefaultMaxMessage, 1});
    EXPECT_FALSE(clash.start(QHostAddress::LocalHost, first.port(), &error));
    EXPECT_FALSE(error.isEmpty());

    LineClient refused(first.port()), a(first.port()), b(second.port());
    EXPECT_EQ(refused.open().errorCode, ErrorCode::NotAuthorised);
    ASSERT_TRUE(a.open(QStringLiteral("0001"), QStringLiteral("chave")).ok);
    ASSERT_TRUE(b.open(QStringLiteral("0002")).ok);
    ASSERT_TRUE(a.call(QStringLiteral("SetInsCarg"),
                       {QStringLiteral("0001"), QStringLiteral("02003"), QStringLiteral("0011")})
                    .ok);
    // Both services share the database: a write through one is read through the other.
    LineClient c(second.port());
    ASSERT_TRUE(c.open(QStringLiteral("0001")).ok);
    const protocol::DataPacket cargos =
        packetOf(c.call(QStringLiteral("GetCargo"), {QStringLiteral("02003")}));
    EXPECT_EQ(column(cargos, QStringLiteral("IDCHECK")).count(QStringLiteral("S")), 1);

    first.stop();
    EXPECT_TRUE(a.waitClosed());
    EXPECT_TRUE(b.call(QStringLiteral("GetGeral"), {QStringLiteral("1")}).ok);
    first.stop(); // twice is harmless
    ASSERT_TRUE(first.start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    LineClient again(first.port());
    EXPECT_TRUE(again.call(QStringLiteral("ping"), {}).ok);
}

// Waits (at most 20 s) until the condition holds.
template <typename F> bool eventually(F&& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 20000) return false;
        QThread::msleep(10);
    }
    return true;
}

// The service over the PostgreSQL database RH_TEST_PG names, made over for each test.
class PostgresService : public PostgresTest {
protected:
    void start(int workers) {
        server = std::make_unique<rhserver::RhServer>(
            rhserver::ServerOptions{url, {}, protocol::DefaultMaxMessage, workers});
        QString error;
        ASSERT_TRUE(server->start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }

    std::unique_ptr<rhserver::RhServer> server;
};

// The same service over PostgreSQL, when RH_TEST_PG names a database the test may reset.
TEST_F(PostgresService, EngineServesTheSameMethods) {
    QString error;
    ASSERT_TRUE(rhserver::initDatabase(url, true, &error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(start(2));
    LineClient a(server->port()), b(server->port());
    ASSERT_TRUE(a.open().ok);
    ASSERT_TRUE(b.open().ok);
    EXPECT_TRUE(a.call(QStringLiteral("ping"), {}).ok);

    const protocol::DataPacket geral =
        packetOf(a.call(QStringLiteral("GetGeral"), {QStringLiteral("1")}));
    ASSERT_EQ(geral.rows.size(), 1);
    EXPECT_FALSE(geral.rows[0][geral.indexOf(QStringLiteral("NMINDICE"))].toString().isEmpty());
    EXPECT_EQ(geral.rows[0][geral.indexOf(QStringLiteral("DTBASECB"))].typeId(), QMetaType::QDate);
    EXPECT_EQ(packetOf(a.call(QStringLiteral("GetFilial"), {QStringLiteral("0001")})).rows.size(),
              1);
    EXPECT_TRUE(
        packetOf(a.call(QStringLiteral("GetFilial"), {QStringLiteral("0004")})).rows.isEmpty());
    EXPECT_GE(packetOf(a.call(QStringLiteral("GetInspecao"), {QStringLiteral("1")})).rows.size(),
              3);
    EXPECT_EQ(packetOf(a.call(QStringLiteral("GetConvMed"), {QString(), QStringLiteral("T")}))
                  .rows.size(),
              5);

    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(
            a.call(QStringLiteral("SetInsCarg"),
                   {QStringLiteral("0001"), QStringLiteral("02003"), QStringLiteral("0011")})
                .ok);
    EXPECT_EQ(a.call(QStringLiteral("SetInsCarg"),
                     {QStringLiteral("02003"), QStringLiteral("0001"), QStringLiteral("0011")})
                  .errorCode,
              ErrorCode::Refused);
    EXPECT_EQ(column(packetOf(b.call(QStringLiteral("GetCargo"), {QStringLiteral("02003")})),
                     QStringLiteral("IDCHECK"))
                  .count(QStringLiteral("S")),
              1);

    // Two deltas read from the same record and changing the same field: the second is refused.
    protocol::Delta d;
    d.fields = {geral.fields[0], geral.fields[1], geral.fields[7]};
    const protocol::Row& row = geral.rows[0];
    d.changes.push_back({protocol::DeltaChange::Op::Update,
                         {row[0], row[1], row[7]},
                         {row[0], 120.0, QDate(2027, 2, 1)}});
    EXPECT_TRUE(a.call(QStringLiteral("SetGeral"), {d}).ok);
    d.changes[0].newValues[1] = 150.0;
    EXPECT_EQ(b.call(QStringLiteral("SetGeral"), {d}).errorCode, ErrorCode::Conflict);
    const protocol::DataPacket after =
        packetOf(b.call(QStringLiteral("GetGeral"), {QStringLiteral("1")}));
    EXPECT_EQ(after.rows[0][1].toDouble(), 120.0);
    EXPECT_EQ(after.rows[0][7].toDate(), QDate(2027, 2, 1));
    const QString hostile = QStringLiteral("x'); DELETE FROM PARAMFILIAL; --");
    EXPECT_EQ(a.call(QStringLiteral("GetFilial"), {hostile}).ok, true);
    EXPECT_EQ(packetOf(a.call(QStringLiteral("GetFilial"), {QStringLiteral("0001")})).rows.size(),
              1);
}

// A lost database connection (restart, failover) costs each worker one failed call; the calls
// after it are served without restarting the service.
TEST_F(PostgresService, ConnectionLostUnderLoadIsReopened) {
    ASSERT_NO_FATAL_FAILURE(start(2));
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<LineClient>(server->port()));
        ASSERT_TRUE(clients.back()->open(QStringLiteral("000%1").arg(i % 3 + 1)).ok);
    }
    PgSide side(url);
    int failed = 0;
    for (int round = 0; round < 12; ++round) {
        // Two workers, the one kept for ping, and the change watch's.
        if (round == 4) {
            EXPECT_EQ(side.cutServiceConnections(), 4);
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(i));
            const protocol::Response r =
                round % 2 ? clients[i]->call(QStringLiteral("GetGeral"), {QStringLiteral("1")})
                          : clients[i]->call(QString::fromLatin1(i % 2 ? "SetInsPad" : "SetDelPad"),
                                             {QStringLiteral("01003"), QStringLiteral("0003")});
            if (r.ok) continue;
            EXPECT_EQ(r.errorCode, ErrorCode::StorageFailure);
            // Only the first call after the cut, one per worker.
            EXPECT_EQ(round, 4);
            ++failed;
        }
    }
    EXPECT_LE(failed, 2);
    EXPECT_TRUE(clients[0]->call(QStringLiteral("ping"), {}).ok);
}

// A table locked by another program's open transaction: a call waits for it a bounded time and
// is answered -32000, the health check is answered meanwhile, and the next call is served.
TEST_F(PostgresService, LockHeldElsewhereIsWaitedForABoundedTime) {
    ASSERT_NO_FATAL_FAILURE(start(1));
    LineClient c(server->port()), health(server->port());
    ASSERT_TRUE(c.open().ok);
    ASSERT_TRUE(health.open().ok);
    PgSide other(url);
    other.value(QStringLiteral("BEGIN"));
    other.value(QStringLiteral("LOCK TABLE PARAMRH IN ACCESS EXCLUSIVE MODE"));
    c.send(QByteArray::fromStdString(
        protocol::requestJson(1, QStringLiteral("GetGeral"), {QStringLiteral("1")})));
    EXPECT_TRUE(health.call(QStringLiteral("ping"), {}).ok);
    EXPECT_EQ(parse(c.readLine(30000)).errorCode, ErrorCode::StorageFailure);
    other.value(QStringLiteral("ROLLBACK"));
    EXPECT_TRUE(c.call(QStringLiteral("GetGeral"), {QStringLiteral("1")}).ok);
}

// The readiness check commits a write that changes nothing and leaves nothing that grows: after a
// thousand pings the table it writes is no larger (its old row versions are pruned), nothing else
// changed, and a database made read-only is not ready.
TEST_F(PostgresService, PingLeavesNothingThatGrowsAndSeesAReadOnlyDatabase) {
    ASSERT_NO_FATAL_FAILURE(start(1));
    LineClient health(server->port());
    ASSERT_TRUE(health.open().ok);
    PgSide side(url);
    const auto pages = [&] {
        return side
            .value(QStringLiteral("SELECT pg_relation_size('rhversao') / "
                                  "current_setting('block_size')::int"))
            .toInt();
    };
    const QString versions =
        side.value(QStringLiteral("SELECT string_agg(NRVERSAO || ' ' || DTAPLICACAO, ',' ORDER "
                                  "BY NRVERSAO) FROM RHVERSAO"));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(health.call(QStringLiteral("ping"), {}).ok);
    EXPECT_LE(pages(), 2);
    EXPECT_EQ(side.value(QStringLiteral("SELECT string_agg(NRVERSAO || ' ' || DTAPLICACAO, ',' "
                                        "ORDER BY NRVERSAO) FROM RHVERSAO")),
              versions);

    const QString database = side.value(QStringLiteral("SELECT current_database()"));
    // Made writable again whatever happens below: the tests after this one share the database.
    struct ReadOnlyWhileInScope {
        PgSide& side;
        QString database;
        ReadOnlyWhileInScope(PgSide& s, QString d)
            : side(s)
            , database(std::move(d)) {
            side.value(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on")
                           .arg(database));
        }
        ~ReadOnlyWhileInScope() {
            side.value(QStringLiteral("ALTER DATABASE %1 RESET default_transaction_read_only")
                           .arg(database));
        }
    } readOnly(side, database);
    // A new service: the setting holds for connections made from now on.
    ASSERT_NO_FATAL_FAILURE(start(1));
    LineClient later(server->port());
    ASSERT_TRUE(later.open().ok);
    EXPECT_EQ(later.call(QStringLiteral("ping"), {}).errorCode, ErrorCode::StorageFailure);
}

// Two servers inserting the same new record: the one that loses gets the conflict code, as on
// SQLite, not a storage failure.
TEST_F(PostgresService, ConcurrentInsertIsAConflict) {
    ASSERT_NO_FATAL_FAILURE(start(1));
    LineClient c(server->port());
    ASSERT_TRUE(c.open().ok);
    // The other server's transaction, made here: it has inserted branch 0004 and not committed.
    PgSide other(url);
    other.value(QStringLiteral("BEGIN"));
    other.value(
        QStringLiteral("INSERT INTO PARAMFILIAL (CDFILIAL, DIFECHRH) VALUES ('0004', '10')"));
    protocol::Delta insert;
    insert.fields = {{QStringLiteral("CDFILIAL"), protocol::FieldType::String, 4},
                     {QStringLiteral("DIFECHRH"), protocol::FieldType::String, 2}};
    insert.changes.push_back(
        {protocol::DeltaChange::Op::Insert, {}, {QStringLiteral("0004"), QStringLiteral("20")}});
    c.send(
        QByteArray::fromStdString(protocol::requestJson(1, QStringLiteral("SetFilial"), {insert})));
    // The service's insert waits for the other transaction's key.
    PgSide watcher(url);
    EXPECT_TRUE(eventually([&] {
        return watcher.value(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                            "wait_event_type = 'Lock'")) != QLatin1String("0");
    }));
    other.value(QStringLiteral("COMMIT"));
    const auto line = c.readLine();
    ASSERT_TRUE(line);
    simdjson::dom::parser parser;
    const protocol::Response r =
        protocol::parseResponse(std::string_view(line->constData(), size_t(line->size())), parser);
    EXPECT_EQ(r.errorCode, ErrorCode::Conflict) << r.errorMessage.toStdString();
    EXPECT_EQ(
        other.value(QStringLiteral("SELECT DIFECHRH FROM PARAMFILIAL WHERE CDFILIAL = '0004'")),
        QStringLiteral("10"));
    EXPECT_EQ(other.value(QStringLiteral("SELECT COUNT(*) FROM RHAUDITORIA")), QStringLiteral("0"));
    // Texts PostgreSQL cannot hold are refused before they reach it, as on SQLite.
    EXPECT_EQ(
        c.call(QStringLiteral("GetFilial"), {QStringLiteral("00") + QChar(u'\0') + u'1'}).errorCode,
        ErrorCode::InvalidParams);
    EXPECT_TRUE(c.call(QStringLiteral("ping"), {}).ok);
}

} // namespace
