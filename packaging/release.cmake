# What every packaged file says of the release, derived from project()'s
# VERSION, the one place the version is written: the version as Windows'
# version record wants it (1,0,0,4), and the release date in the forms the
# AppStream file (2026-12-16), the Debian changelog (RFC 2822) and the
# manual pages (SOURCE_DATE_EPOCH) want.

# The day this version was released: set it whenever the version changes.
set(DRAVELL_RELEASE_DATE 2026-12-16)

set(_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
  ${PROJECT_VERSION_TWEAK} 0 0 0)
list(SUBLIST _parts 0 4 _parts)
list(JOIN _parts "," DRAVELL_VERSION_COMMAS)

# Days since 1970-01-01 of the civil date (H. Hinnant's days_from_civil).
if(NOT DRAVELL_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-0*([1-9][0-9]?)-0*([1-9][0-9]?)$")
  message(FATAL_ERROR "DRAVELL_RELEASE_DATE is not YYYY-MM-DD: ${DRAVELL_RELEASE_DATE}")
endif()
set(_y ${CMAKE_MATCH_1})
set(_m ${CMAKE_MATCH_2})
set(_d ${CMAKE_MATCH_3})
if(_m LESS_EQUAL 2)
  math(EXPR _y "${_y} - 1")
  math(EXPR _m "${_m} + 9")
else()
  math(EXPR _m "${_m} - 3")
endif()
math(EXPR _era "${_y} / 400")
math(EXPR _yoe "${_y} - ${_era} * 400")
math(EXPR _doe "${_yoe} * 365 + ${_yoe} / 4 - ${_yoe} / 100 + (153 * ${_m} + 2) / 5 + ${_d} - 1")
math(EXPR DRAVELL_RELEASE_EPOCH "(${_era} * 146097 + ${_doe} - 719468) * 86400")

set(_saved "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${DRAVELL_RELEASE_EPOCH})
string(TIMESTAMP DRAVELL_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP _check "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_saved}")
if(NOT _check STREQUAL DRAVELL_RELEASE_DATE)
  message(FATAL_ERROR "DRAVELL_RELEASE_DATE ${DRAVELL_RELEASE_DATE} is not a day of the calendar")
endif()
