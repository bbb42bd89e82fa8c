#pragma once

#include <string>
#include <vector>

#include "crypto/LocalCa.h"
#include "store/OrderStore.h"
#include "store/StoreLock.h"
#include "store/Token.h"

namespace pellix {

// The token store folder:
//   tokens/<id>.token   one file per token
//   inserted/<id>       marker of an inserted token; holds its insertion stamp
//   ca/                 the local certificate authority
//   orders/             its pending certificate orders (see OrderStore)
//   .lock               serialises read-modify-write across processes and
//                       holds the store generation (see StoreLock)
class TokenStore {
public:
    struct Inserted {
        std::string id;
        std::string stamp;
        bool operator==(const Inserted& o) const { return id == o.id && stamp == o.stamp; }
    };

    explicit TokenStore(std::string dir);

    // PELLIX_STORE, else $XDG_DATA_HOME/pellix, else ~/.local/share/pellix.
    static std::string defaultDir();
    // Ids name files: 1 to 64 ASCII letters, digits, "-" or "_".
    static bool validId(const std::string& id);

    const std::string& dir() const { return dir_; }
    std::string insertedDir() const { return dir_ + "/inserted"; }
    std::string lockFile() const { return dir_ + "/.lock"; }

    // The file of a token; throws for an invalid id.
    std::string tokenPath(const std::string& id) const;
    bool exists(const std::string& id) const;
    Token load(const std::string& id) const;
    // Makes the store folders when they are missing.
    void save(const Token& token) const;
    void erase(const std::string& id) const;
    std::vector<std::string> allIds() const;

    // Inserted tokens whose file exists, in insertion order.
    std::vector<Inserted> inserted() const;
    bool isInserted(const std::string& id) const;
    void insert(const std::string& id) const;
    void remove(const std::string& id) const;

    LocalCa ca() const { return LocalCa(dir_ + "/ca"); }
    OrderStore orders() const { return OrderStore(dir_ + "/orders"); }
    StoreLock lock() const;

private:
    std::vector<std::string> listDir(const std::string& dir) const;

    std::string dir_;
};

}  // namespace pellix
