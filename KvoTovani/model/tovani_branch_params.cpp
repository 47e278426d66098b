/*
 * Merges the pairs of branch.txt into the caller's query map, which stays as it came when the file
 * cannot be read.
 */
#include "model/tovani_branch_params.h"

#include "base/bruk_cgi.h"
#include "base/bruk_exception.h"
#include "base/bruk_xfile.h"

#include <QtCore/QDebug>
#include <QtCore/QString>

namespace KvoTovani {

void readBranchParams(std::map<std::string, std::string>& query)
{
    std::string packed;
    try {
        bruk::get_file(packed, "branch.txt");
    } catch (const bruk::exception&) {
        qDebug() << "Could not read branch parameters from branch.txt, installation not done properly?";
        return;
    }
    bruk::unpack_search_params(query, packed);
    // Prints the whole query, the caller's own parameters included.
    qDebug() << "update query:" << QString::fromStdString(cgi_get_param(query));
}

}  // namespace KvoTovani
