// SData: the typed scalar exchanged between the automation members, the protocol engine and host code
// that links against the library. The member names, signatures and the field layout are part of the
// library's exported interface: change none of them.
//
// Every value is 32 bits wide at most. `long` and `unsigned long` keep their C++ types on every target so
// that host code reads the same; where long is 64 bits they carry the 32-bit values (low 32 bits stored,
// 32-bit values read back, sign-extended for long).
#pragma once

#include <string>

// The build sets this to export the class from the library; a host includes the header as it is.
#ifndef QVT_DATA_API
#define QVT_DATA_API
#endif

enum TD_TYPE : int {
    TD_NONE = 0,
    TD_CHAR = 1,
    TD_BOOL = 2,
    TD_BYTE = 3,
    TD_SHORT = 4,
    TD_WORD = 5,
    TD_LONG = 6,
    TD_DWORD = 7,
    TD_FLOAT = 8,
    TD_HEX8 = 9,
    TD_HEX16 = 10,
    TD_HEX32 = 11,
};

enum SDATA_ERR : int {
    SD_OK = 0,
    SD_ERR_TYPE = 1,
    SD_ERR_MIN = 2,
    SD_ERR_MAX = 3,
    SD_ERR_FRACTION = 4,
    SD_ERR_TEXT = 5,
};

class QVT_DATA_API SData {
public:
    SData();
    SData(SData& other);
    SData(char value);
    SData(bool value);
    SData(unsigned char value);
    SData(short value);
    SData(unsigned short value);
    SData(long value);
    SData(unsigned long value);
    SData(float value);

    SData& operator=(const SData& other);
    SData& operator=(char value);
    SData& operator=(bool value);
    SData& operator=(unsigned char value);
    SData& operator=(short value);
    SData& operator=(unsigned short value);
    SData& operator=(long value);
    SData& operator=(unsigned long value);
    SData& operator=(float value);

    TD_TYPE GetType() const;
    int GetDataLen() const;
    double LimMin();
    double LimMax();

    void GetData(double& value) const;
    void GetData(char& value) const;
    void GetData(unsigned char& value) const;
    void GetData(short& value) const;
    void GetData(unsigned short& value) const;
    void GetData(long& value) const;
    void GetData(unsigned long& value) const;
    void GetData(float& value) const;
    void GetData(bool& value) const;

    void SetData(double* value);
    SDATA_ERR SetType(TD_TYPE type);
    SDATA_ERR CopyValue(const SData& source);
    int operator==(const SData& other);

    const void* GetBuffer();
    void BufferGet(char* bytes) const;
    void BufferSet(const char* bytes);
    void GetData(void* bytes) const;
    void SetData(void* bytes);

    SDATA_ERR LastError();
    void ClearErr();

    // Text forms.
    SDATA_ERR SetData(std::string& text);
    SDATA_ERR SetData(const char* text);
    void GetData(std::string* text) const;
    void GetDataHex(std::string* text) const;
    void GetData(char* buffer, int len) const;

protected:
    SDATA_ERR SetFloat(std::string& text, int base);
    void ZeroFilter(std::string& text);

private:
    unsigned char m_value[4];
    TD_TYPE m_type;
    SDATA_ERR m_error;
};
