// Running out of memory while a service's answer or a database row is read or decoded
// is an error naming what was read, never an exception: an answer that outgrows a
// capped address space, and decoders and sessions that fail to allocate.
#include <gtest/gtest.h>
#include <zlib.h>

#include <new>
#include <string>
#include <vector>

#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/http_answer.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "memory_capped_child.hpp"
#include "stand_in_server.hpp"

namespace kvq::market_data {
namespace {

// A value whose decoding needs more memory than there is.
struct Hungry {};

}  // namespace
}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::Hungry> {
  static std::expected<kvq::market_data::Hungry, Error> read(Reader&) { throw std::bad_alloc(); }
  static Value write(const kvq::market_data::Hungry&, const WriteContext&) { return Value::object(); }
};

namespace kvq::market_data {
namespace {

// `count` blanks, gzip-compressed a mebibyte at a time.
std::string gzipped_blanks(std::size_t count) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string blanks(std::size_t{1} << 20, ' '), out;
  std::vector<unsigned char> chunk(std::size_t{1} << 16);
  for (std::size_t left = count;;) {
    const std::size_t now = std::min(left, blanks.size());
    left -= now;
    z.next_in = reinterpret_cast<Bytef*>(blanks.data());
    z.avail_in = static_cast<uInt>(now);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

TEST(OutOfMemory, AnAnswerThatOutgrowsTheMemoryIsAnErrorNamingTheService) {
  if (!test::kAddressSpaceCaps) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
  const std::string body = gzipped_blanks(std::size_t{128} << 20);  // within the 256 MiB answer bound
  test::StandInServer server(test::StandInServer::Mode::Answer,
                             "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                             "Content-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
  const EndpointDescriptor endpoint{"http://127.0.0.1:" + std::to_string(server.port()) + "/graphql", std::nullopt};
  const std::string got = test::run_with_memory_cap(std::size_t{64} << 20, [&] {
    auto answer = send_http_request(graphql_request_builder(endpoint), "{}");
    return answer ? std::string("answered") : answer.error().to_string();
  });
  const std::string start =
      "Failed to get response body: GraphQL service http://127.0.0.1:" + std::to_string(server.port()) +
      ": out of memory after ";
  EXPECT_TRUE(got.starts_with(start) && got.ends_with(" bytes of the answer")) << got;
}

TEST(OutOfMemory, DecodingAnAnswerIsAnErrorNamingIt) {
  const HttpAnswer answer{
      200, "https://example.test/graphql", {}, R"({"data":{"tokenInfo":{}}})", serial::Secrets::none()};
  auto data = parse_graphql_response<GraphQlData<"tokenInfo", Hungry>>(answer);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().to_string(),
            "out of memory decoding the answer of 25 bytes from https://example.test/graphql");
}

// A session whose rows cannot be copied out of the client: the first comes, the
// second needs more memory than there is.
class HungrySession final : public DbSession {
 public:
  bool ping(const CallDeadline&) override { return true; }
  std::expected<void, ErrorChain> start_query(std::string_view, const CallDeadline&) override {
    rows_ = 0;
    return {};
  }
  std::optional<std::expected<DbRow, ErrorChain>> next_row(const CallDeadline&) override {
    if (++rows_ > 1) throw std::bad_alloc();
    return DbRow{DbKind::Postgres, nullptr, {std::string("1")}};
  }
  bool idle() const override { return rows_ == 0; }
  std::uint64_t server_id() const override { return 1; }

 private:
  int rows_ = 0;
};

DbConnection hungry_database(DbKind kind) {
  auto pool = std::make_unique<ConnectionPool>(PoolSettings{}, [](const CallDeadline&) {
    return std::expected<std::unique_ptr<DbSession>, ErrorChain>(std::make_unique<HungrySession>());
  });
  return DbConnection{
      kind, std::move(pool), DBConnectionDescriptor{"db.example", 6543, "u", "pw", "d", {}, {}, {}, {}}, {}};
}

TEST(OutOfMemory, ReadingADatabaseRowIsAnErrorNamingTheRowAndTheServer) {
  for (const auto& [kind, server] :
       {std::pair{DbKind::Postgres, "PostgreSQL"}, std::pair{DbKind::StarRocks, "MySQL-protocol server"}}) {
    const DbConnection connection = hungry_database(kind);
    const std::string expected = std::string(server) + " db.example:6543: out of memory reading row 2 of the answer";
    auto rows = fetch_sql_rows(connection, SqlText{"", "SELECT 1"});
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().to_string(), expected);
    EXPECT_EQ(connection.pool->size(), 0u);  // left in the middle of its result, the session was closed
    auto stream = fetch_sql_row_stream(connection, SqlText{"", "SELECT 1"});
    ASSERT_TRUE(stream);
    std::vector<std::string> items;
    while (auto item = stream->next()) items.push_back(*item ? std::string("row") : item->error().to_string());
    EXPECT_EQ(items, (std::vector<std::string>{"row", expected}));
  }
}

std::expected<int, ColumnError> hungry_mapper(const DbRow&) { throw std::bad_alloc(); }

TEST(OutOfMemory, DecodingADatabaseRowIsAnErrorNamingTheRow) {
  for (const ItemErrors wording : {ItemErrors::Standard, ItemErrors::Exchanged, ItemErrors::Plain}) {
    auto record = map_sql_row_item<int>(DbRow{DbKind::Postgres, nullptr, {std::string("1"), std::nullopt}},
                                        hungry_mapper, wording);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().to_string(), "out of memory decoding a row of 2 columns");
  }
}

}  // namespace
}  // namespace kvq::market_data
