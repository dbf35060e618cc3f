{"format": "Kestrum search definition", "version": 1,
 "fields": [{"name": "FSId", "type": "integer"}, {"name": "FMethod", "type": "string"}, {"name": "FParam", "type": "string"}],
 "rows": [{"FSId": 2, "FMethod": "SRH_NAME", "FParam": "news"}, {"FSId": 2, "FMethod": "SRH_CRT_TIME", "FParam": "2026-12-01,2026-12-13,1"},
          {"FSId": 2, "FMethod": "SRH_LABEL", "FParam": "0,3"}]}
