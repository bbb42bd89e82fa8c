/*
 * Keeps the member names and fixed texts of JSON-RPC messages in one place, so that JsonReader
 * looks for the same spellings JsonWriter puts out.
 */
#pragma once

namespace jsonrpc::json {

inline constexpr char JSONRPC_NAME[] = "jsonrpc";
inline constexpr char JSONRPC_VERSION_2_0[] = "2.0";
inline constexpr char METHOD_NAME[] = "method";
inline constexpr char PARAMS_NAME[] = "params";
inline constexpr char ID_NAME[] = "id";
inline constexpr char RESULT_NAME[] = "result";
inline constexpr char ERROR_NAME[] = "error";
inline constexpr char ERROR_CODE_NAME[] = "code";
inline constexpr char ERROR_MESSAGE_NAME[] = "message";
// A strftime format without a time zone.
inline constexpr char DATE_TIME_FORMAT[] = "%Y%m%dT%T";

}  // namespace jsonrpc::json
