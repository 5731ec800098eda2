velquor_bench(journal_bench ${CMAKE_CURRENT_LIST_DIR}/journal.cpp DEPS velquor_journal)
