#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace firebase {

class App;
class Value;
namespace detail {
struct ValueCodec;
}

// A Firestore timestamp, kept as the RFC 3339 text the server wrote so that a value read
// copies back unchanged (nanoseconds included).
struct Timestamp {
    QString rfc3339;
    friend bool operator==(const Timestamp &, const Timestamp &) = default;
};

// Document fields in the order they were given or read; equality ignores that order.
class Fields {
public:
    Fields() = default;
    Fields(std::initializer_list<std::pair<QString, Value>> entries);

    bool contains(const QString &name) const;
    const Value *find(const QString &name) const;  // null when absent
    void set(const QString &name, Value value);    // replaces in place or appends
    // Defined after Value: the entries' members may only be used once Value is complete.
    bool isEmpty() const;
    std::size_t size() const;
    auto begin() const;
    auto end() const;

    friend bool operator==(const Fields &, const Fields &);

private:
    std::vector<std::pair<QString, Value>> m_entries;
};

// A typed Firestore value. Kinds this client does not model (bytes, references, geo
// points) are kept as their wire JSON and written back unchanged.
class Value {
public:
    enum class Kind { Null, Boolean, Integer, Double, String, Timestamp, Map, Array, ServerTimestamp, Other };

    Value();  // null
    Value(std::nullptr_t);
    Value(bool value);
    Value(int value);
    Value(qint64 value);
    Value(double value);
    Value(const char *value);
    Value(QString value);
    Value(Timestamp value);
    Value(Fields value);
    Value(std::vector<Value> value);
    // A placeholder the server replaces by its own time when the write is applied.
    static Value serverTimestamp();

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    // Each throws FirebaseException "[cloud_firestore/invalid-argument] ..." for a value of
    // another kind (toDouble also takes an integer).
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const;
    QString toString() const;
    Timestamp toTimestamp() const;
    const Fields &toMap() const;
    const std::vector<Value> &toArray() const;

    // Wire form ({"stringValue": "x"}, ...) both ways; fromJson throws FirebaseException
    // "[cloud_firestore/internal] ..." on a malformed value, toJson "[cloud_firestore/
    // invalid-argument] ..." for a serverTimestamp() placeholder.
    nlohmann::json toJson() const;
    static Value fromJson(const nlohmann::json &json);

    // A short human rendering for log lines.
    QString toDebugString() const;

    friend bool operator==(const Value &, const Value &);

    ~Value();
    Value(const Value &);
    Value(Value &&) noexcept;
    Value &operator=(const Value &);
    Value &operator=(Value &&) noexcept;

private:
    friend struct detail::ValueCodec;
    struct Data;
    std::unique_ptr<Data> d;
};

inline bool Fields::isEmpty() const { return m_entries.empty(); }
inline std::size_t Fields::size() const { return m_entries.size(); }
inline auto Fields::begin() const { return m_entries.begin(); }
inline auto Fields::end() const { return m_entries.end(); }

struct DocumentSnapshot {
    QString id;
    bool exists = false;
    Fields fields;
};

// Cloud Firestore of the default app (default database), over the REST API, always
// asking the server. Failures are FirebaseException "[cloud_firestore/CODE] message".
class Firestore : public QObject {
    Q_OBJECT
public:
    ~Firestore() override;

    // Collection names and ids are single path segments: "", ".", ".." and anything with
    // "/" fail with "[cloud_firestore/invalid-argument]" before a request is made. A server
    // out of reach is "[cloud_firestore/unavailable]".

    // One document from the server; a document that does not exist is exists == false.
    QCoro::Task<DocumentSnapshot> getDocument(QString collection, QString id);
    // Documents whose fields equal the given values (all conditions), at most `limit`.
    QCoro::Task<QList<DocumentSnapshot>> queryWhereEqual(QString collection,
                                                          QList<std::pair<QString, Value>> conditions,
                                                          int limit);
    // Creates the document or changes only the given fields; serverTimestamp() placeholders
    // (as top-level fields) become the server's time.
    QCoro::Task<> setMerge(QString collection, QString id, Fields fields);
    // A new document under a generated id, which is returned.
    QCoro::Task<QString> add(QString collection, Fields fields);
    // Deleting a missing document succeeds.
    QCoro::Task<> deleteDocument(QString collection, QString id);

private:
    friend class App;
    explicit Firestore(App &app);
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace firebase
