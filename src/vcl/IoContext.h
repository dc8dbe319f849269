#pragma once
// The event loop's type, named without its definition: a header that only
// passes the loop along needs none of Asio.
namespace boost::asio {
class io_context;
}  // namespace boost::asio
