#pragma once

// A part of a connection that a later part finds as it is built: a
// connection builds its parts one after another on one thread, so the later
// part takes the one of its kind built last on that thread.
template <typename Part>
class HandedOverWhenBuilt {
public:
    HandedOverWhenBuilt(const HandedOverWhenBuilt&) = delete;
    HandedOverWhenBuilt& operator=(const HandedOverWhenBuilt&) = delete;

    static Part* take_building() {
        Part* building = t_building;
        t_building = nullptr;
        return building;
    }

protected:
    HandedOverWhenBuilt() { t_building = static_cast<Part*>(this); }
    ~HandedOverWhenBuilt() = default;

private:
    static thread_local Part* t_building;
};

template <typename Part>
thread_local Part* HandedOverWhenBuilt<Part>::t_building = nullptr;
