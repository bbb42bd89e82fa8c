#include "api/PinEntry.h"

#include <cstdio>

#include "api/DialogEnvironment.h"

namespace pellix {

namespace assuan {

std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace assuan

namespace {

bool startsWith(const std::string& line, const char* word) {
    const std::string w(word);
    return line.compare(0, w.size(), w) == 0 && (line.size() == w.size() || line[w.size()] == ' ');
}

// Reads the answer to one request: its data lines joined, once "OK" ends
// it; nothing on "ERR", on anything the client cannot answer (an INQUIRE),
// or when the program stops answering. What went wrong is noted for the
// log: an error line as it came (it says why, and holds no PIN), anything
// else only by its kind.
std::optional<std::string> awaitOk(DialogProcess& dialog) {
    std::string data;
    for (;;) {
        const auto line = dialog.readLine();
        if (!line) {
            dialog.noteTrouble("gave no answer");
            return std::nullopt;
        }
        if (startsWith(*line, "OK")) return data;
        if (startsWith(*line, "D")) {
            data += assuan::unescape(line->substr(line->size() > 2 ? 2 : line->size()));
            continue;
        }
        // Status lines and comments say nothing that changes the answer.
        if (startsWith(*line, "S") || startsWith(*line, "#")) continue;
        if (startsWith(*line, "ERR"))
            dialog.noteTrouble("answered", *line);
        else
            dialog.noteTrouble("answered with a line this client does not take");
        return std::nullopt;
    }
}

std::optional<std::string> request(DialogProcess& dialog, const std::string& command) {
    if (!dialog.send(command + "\n")) return std::nullopt;
    return awaitOk(dialog);
}

}  // namespace

std::optional<std::string> askPinEntry(const std::string& program, const DialogText& text,
                                       DialogProcess::Clock::time_point deadline) {
    auto dialog = DialogProcess::start(program, {}, dialogEnvironment(deadline), deadline);
    if (!dialog || !awaitOk(*dialog)) return std::nullopt;  // its greeting
    for (const auto& [command, value] :
         {std::make_pair("SETTITLE ", &text.title), std::make_pair("SETDESC ", &text.description),
          std::make_pair("SETPROMPT ", &text.prompt)})
        if (!request(*dialog, command + assuan::escape(*value))) return std::nullopt;
    auto pin = request(*dialog, "GETPIN");
    if (pin) request(*dialog, "BYE");
    return pin;
}

}  // namespace pellix
