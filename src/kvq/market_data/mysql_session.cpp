// The MySQL-protocol client on MariaDB Connector/C: TCP always, utf8mb4, the session
// time zone UTC, the server's own SQL mode, and no multi-statement mode, so a text
// is one statement. Rows are read as they arrive (text protocol).
#include <fmt/format.h>
#include <mysql.h>

#include <mutex>

#include "kvq/market_data/db_session.hpp"

namespace kvq::market_data {
namespace {

std::string mysql_type_name(const MYSQL_FIELD& f) {
  const bool binary = (f.flags & BINARY_FLAG) != 0 && f.charsetnr == 63;
  std::string name;
  switch (f.type) {
    case MYSQL_TYPE_TINY: name = "TINYINT"; break;
    case MYSQL_TYPE_SHORT: name = "SMALLINT"; break;
    case MYSQL_TYPE_INT24: name = "MEDIUMINT"; break;
    case MYSQL_TYPE_LONG: name = "INT"; break;
    case MYSQL_TYPE_LONGLONG: name = "BIGINT"; break;
    case MYSQL_TYPE_FLOAT: name = "FLOAT"; break;
    case MYSQL_TYPE_DOUBLE: name = "DOUBLE"; break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: name = "DECIMAL"; break;
    case MYSQL_TYPE_TIMESTAMP: name = "TIMESTAMP"; break;
    case MYSQL_TYPE_DATETIME: name = "DATETIME"; break;
    case MYSQL_TYPE_DATE: name = "DATE"; break;
    case MYSQL_TYPE_JSON: name = "JSON"; break;
    case MYSQL_TYPE_ENUM: name = "ENUM"; break;
    case MYSQL_TYPE_NULL: name = "NULL"; break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING: name = binary ? "VARBINARY" : "VARCHAR"; break;
    case MYSQL_TYPE_STRING: name = binary ? "BINARY" : "CHAR"; break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB: name = binary ? "BLOB" : "TEXT"; break;
    default: name = fmt::format("TYPE {}", static_cast<int>(f.type)); break;
  }
  if ((f.flags & UNSIGNED_FLAG) != 0) name += " UNSIGNED";
  return name;
}

class MySqlSession final : public DbSession {
 public:
  explicit MySqlSession(MYSQL* conn) : conn_(conn) {}
  ~MySqlSession() override {
    if (result_ != nullptr) mysql_free_result(result_);
    mysql_close(conn_);
  }
  MySqlSession(const MySqlSession&) = delete;
  MySqlSession& operator=(const MySqlSession&) = delete;

  bool ping() override { return idle() && mysql_ping(conn_) == 0; }

  std::expected<void, ErrorChain> start_query(std::string_view sql) override {
    if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) return std::unexpected(ErrorChain(mysql_error(conn_)));
    result_ = mysql_use_result(conn_);
    if (result_ == nullptr && mysql_field_count(conn_) != 0) return std::unexpected(ErrorChain(mysql_error(conn_)));
    columns_.reset();
    return {};
  }

  std::optional<std::expected<DbRow, ErrorChain>> next_row() override {
    if (result_ == nullptr) return std::nullopt;
    MYSQL_ROW values = mysql_fetch_row(result_);
    if (values == nullptr) {
      const bool failed = mysql_errno(conn_) != 0;
      ErrorChain e(failed ? mysql_error(conn_) : "");
      mysql_free_result(result_);
      result_ = nullptr;
      if (failed) return std::unexpected(std::move(e));
      return std::nullopt;
    }
    const unsigned n = mysql_num_fields(result_);
    if (!columns_) {
      const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
      auto columns = std::make_shared<std::vector<DbColumn>>();
      for (unsigned i = 0; i < n; ++i)
        columns->push_back(DbColumn{fields[i].type, fields[i].flags, mysql_type_name(fields[i])});
      columns_ = std::move(columns);
    }
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    DbRow row{DbKind::StarRocks, columns_, {}};
    row.values.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      if (values[i] == nullptr)
        row.values.emplace_back();
      else
        row.values.emplace_back(std::string(values[i], lengths[i]));
    }
    return row;
  }

  bool idle() const override { return result_ == nullptr; }
  std::uint64_t server_id() const override { return mysql_thread_id(conn_); }

 private:
  MYSQL* conn_;
  MYSQL_RES* result_ = nullptr;
  std::shared_ptr<const std::vector<DbColumn>> columns_;
};

}  // namespace

std::expected<std::unique_ptr<DbSession>, ErrorChain> open_mysql_session(const DBConnectionDescriptor& d,
                                                                         std::chrono::seconds connect_timeout) {
  static std::once_flag library;
  std::call_once(library, [] { mysql_library_init(0, nullptr, nullptr); });
  MYSQL* conn = mysql_init(nullptr);
  if (conn == nullptr) return std::unexpected(ErrorChain("out of memory opening a MySQL-protocol connection"));
  const unsigned int timeout = static_cast<unsigned int>(connect_timeout.count());
  const unsigned int tcp = MYSQL_PROTOCOL_TCP;
  mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(conn, MYSQL_OPT_PROTOCOL, &tcp);
  mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(conn, MYSQL_INIT_COMMAND, "SET time_zone = '+00:00'");
  if (mysql_real_connect(conn, d.host.c_str(), d.user.c_str(), d.password.c_str(), d.database.c_str(), d.port, nullptr,
                         0) == nullptr) {
    ErrorChain e(mysql_error(conn));
    mysql_close(conn);
    return std::unexpected(std::move(e));
  }
  return std::make_unique<MySqlSession>(conn);
}

}  // namespace kvq::market_data
