#pragma once

#include <QString>

#include <array>

namespace Keelrun {

// The seven texts the program hands to the account library, filled by position (1 to 7):
// 1 enciphered parameter block, 2 application id, 3 application secret, 4 product name,
// 5 product id, 6 language, 7 unused.
class KeelrunBag final {
public:
    static constexpr int kSize = 7;

    // Empty for a position outside 1..7.
    QString value(int position) const;
    // Ignored for a position outside 1..7.
    void setValue(int position, const QString& text);

    QString paramBlock() const { return value(1); }
    QString appId() const { return value(2); }
    QString appSecret() const { return value(3); }
    QString productName() const { return value(4); }
    QString productId() const { return value(5); }
    QString language() const { return value(6); }

private:
    std::array<QString, kSize> m_values;
};

} // namespace Keelrun
