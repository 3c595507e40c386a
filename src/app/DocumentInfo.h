#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// Describes one document outside the engine: path, passwords, page count, information entries
// (0 title, 1 subject, 2 author, 3 keywords, 4 producer, 5 creator, 6 creation date,
// 7 modification date), permission word and version. A plain copyable record; copies share the
// entry map until one of them changes it.
class DocumentInfo final {
public:
    enum InfoKey { Title = 0, Subject, Author, Keywords, Producer, Creator, CreationDate, ModDate };

    DocumentInfo();

    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    QString openPassword() const { return m_openPassword; }
    void setOpenPassword(const QString& password) { m_openPassword = password; }
    QString permissionPassword() const { return m_permissionPassword; }
    void setPermissionPassword(const QString& password) { m_permissionPassword = password; }
    int pageCount() const { return m_pageCount; }
    void setPageCount(int count) { m_pageCount = count; }
    QVariant info(int key) const { return m_entries.value(key); }
    void setInfo(int key, const QVariant& value) { m_entries.insert(key, value); }
    QMap<int, QVariant> entries() const { return m_entries; }
    int serial() const { return m_serial; }
    // "LOCKED" or "UNLOCKED" as kept in the file history; empty until set.
    QString lockState() const { return m_lockState; }
    void setLockState(const QString& state) { m_lockState = state; }
    float version() const { return m_version; }
    void setVersion(float version) { m_version = version; }
    int permission() const { return m_permission; }
    void setPermission(int permission) { m_permission = permission; }
    bool ownerAccess() const { return m_ownerAccess; }
    void setOwnerAccess(bool owner) { m_ownerAccess = owner; }
    int newPermission() const { return m_newPermission; }
    void setNewPermission(int permission) { m_newPermission = permission; }
    bool applySecurity() const { return m_applySecurity; }
    void setApplySecurity(bool apply) { m_applySecurity = apply; }

    // Tests of the permission word (bits of the PDF P entry).
    bool isPrintPermission() const { return allOf(0x4); }
    bool isHighQualityPrintPermission() const { return allOf(0x804); }
    bool isPageManagePermission() const { return anyOf(0x408); }
    bool isCopyTextPermission() const { return allOf(0x10); }
    bool isEditPermission() const { return allOf(0x8); }
    bool isCommentPermission() const { return allOf(0x20); }
    bool isFillFormPermission() const { return anyOf(0x128); }
    bool isExtractPermission() const { return allOf(0xe1c); }
    bool isAccessibilityPermission() const { return allOf(0x200); }
    bool isFormOrCommentPermission() const { return anyOf(0x120); }

private:
    bool allOf(int bits) const { return (m_permission & bits) == bits; }
    bool anyOf(int bits) const { return (m_permission & bits) != 0; }

    QString m_path;
    QString m_openPassword;
    QString m_permissionPassword;
    int m_pageCount = 0;
    QMap<int, QVariant> m_entries;
    int m_serial;
    QString m_lockState;
    float m_version = 0;
    int m_permission = 0;
    bool m_ownerAccess = false;
    int m_newPermission = 0;
    bool m_applySecurity = false;
};
