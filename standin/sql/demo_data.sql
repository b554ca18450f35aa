-- Demo data for an account database of the stand-in.
--
--   SELECT * FROM demo_fill(1);   -- empties the basic tables and fills them again
--
-- The rows depend only on `scale`: every value is derived from the row number by plain arithmetic,
-- so two fills at the same scale give identical tables. At scale s:
--   WareInfo     156 classes (6 top, 30 middle, 120 leaf) and 300*s wares spread over the leaves
--   ClientInfo   3 classes and 50*s clients
--   PersonInfo   2 departments and 20 people
--   StockInfo    4 stocks; PositionInfo 4 positions in the main stock
--   AreaInfo     4 regions and 9 provinces; BranchInfo 3 branches; CompanyInfo 1 company "00001"
-- IndexID runs 1..n in each table (classes first) and UpdateFlag = IndexID. About one row in 50
-- of the wares is deleted and another one in 50 is stopped.

-- EAN-13 code from its first 12 digits.
CREATE OR REPLACE FUNCTION demo_ean13(body text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT body || ((10 - (SELECT sum(substr(body, i, 1)::int * CASE WHEN i % 2 = 1 THEN 1 ELSE 3 END)
                           FROM generate_series(1, 12) AS i) % 10) % 10)::text
$$;

-- SelfID piece: position `n` (1-based) as five digits.
CREATE OR REPLACE FUNCTION demo_id(n bigint) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT lpad(n::text, 5, '0') $$;

CREATE OR REPLACE FUNCTION demo_fill(scale integer)
RETURNS TABLE (table_name text, row_count bigint)
LANGUAGE plpgsql AS $fill$
DECLARE
    -- Ware classes: 6 top classes, 5 middle classes each, 4 leaf classes under each middle one.
    top_names text[] := ARRAY['数码电子', '家用电器', '食品饮料', '日用百货', '服装鞋帽', '办公文具'];
    top_py    text[] := ARRAY['SMDZ', 'JYDQ', 'SPYL', 'RYBH', 'FZXM', 'BGWJ'];
    mid_names text[] := ARRAY[
        '手机配件', '电脑外设', '存储设备', '网络设备', '智能穿戴',
        '厨房电器', '生活电器', '个护电器', '大家电',   '照明灯具',
        '饮料',     '休闲零食', '粮油调味', '乳制品',   '酒类',
        '洗护用品', '纸品',     '厨具',     '收纳用品', '清洁工具',
        '男装',     '女装',     '童装',     '鞋靴',     '帽子围巾',
        '书写工具', '纸本',     '文件管理', '桌面文具', '办公设备'];
    mid_py    text[] := ARRAY[
        'SJPJ', 'DNWS', 'CCSB', 'WLSB', 'ZNCD',
        'CFDQ', 'SHDQ', 'GHDQ', 'DJD',  'ZMDJ',
        'YL',   'XXLS', 'LYTW', 'RZP',  'JL',
        'XHYP', 'ZP',   'CJ',   'SNYP', 'QJGJ',
        'NZ',   'NZ',   'TZ',   'XX',   'MZWJ',
        'SXGJ', 'ZB',   'WJGL', 'ZMWJ', 'BGSB'];
    mid_units text[] := ARRAY[
        '个', '个', '个', '个', '个',
        '台', '台', '个', '台', '个',
        '瓶', '包', '袋', '盒', '瓶',
        '瓶', '提', '个', '个', '个',
        '件', '件', '件', '双', '个',
        '支', '本', '个', '个', '台'];
    -- Typical buying price of each middle class, as a factor on a base of 0.99 to 99.99.
    mid_price numeric[] := ARRAY[
        1,    2,   2,   3,   5,
        5,    5,   3,   40,  1,
        0.1,  0.2, 0.5, 0.5, 2,
        0.5,  0.3, 1,   0.5, 0.5,
        3,    3,   2,   4,   1,
        0.05, 0.2, 0.2, 0.5, 20];
    leaf_names text[] := ARRAY[
        '充电器', '数据线', '手机壳', '钢化膜',     '鼠标', '键盘', '耳机', '音箱',
        'U盘', '移动硬盘', '内存卡', '读卡器',      '路由器', '交换机', '网线', '无线网卡',
        '智能手表', '手环', '蓝牙耳机', '充电宝',
        '电饭煲', '电磁炉', '微波炉', '电水壶',     '吸尘器', '电风扇', '加湿器', '电熨斗',
        '电吹风', '剃须刀', '电动牙刷', '卷发棒',   '冰箱', '洗衣机', '空调', '电视机',
        '台灯', '吸顶灯', '灯泡', '手电筒',
        '矿泉水', '绿茶', '可乐', '果汁',           '薯片', '饼干', '瓜子', '巧克力',
        '大米', '食用油', '酱油', '食醋',           '纯牛奶', '酸奶', '奶粉', '奶酪',
        '啤酒', '白酒', '红酒', '黄酒',
        '洗发水', '沐浴露', '牙膏', '洗衣液',       '抽纸', '卷纸', '湿巾', '厨房纸',
        '炒锅', '菜刀', '砧板', '保鲜盒',           '收纳箱', '衣架', '挂钩', '收纳袋',
        '拖把', '扫帚', '垃圾袋', '抹布',
        '衬衫', '夹克', '西裤', '毛衣',             '连衣裙', '半身裙', '风衣', '针织衫',
        '童套装', '童外套', '童裤', '童袜',         '运动鞋', '皮鞋', '凉鞋', '雪地靴',
        '棒球帽', '毛线帽', '围巾', '手套',
        '中性笔', '圆珠笔', '铅笔', '记号笔',       '笔记本', '便利贴', '复印纸', '信封',
        '文件夹', '档案盒', '文件袋', '资料册',     '订书机', '剪刀', '胶水', '计算器',
        '打印机', '碎纸机', '点钞机', '考勤机'];
    leaf_py text[] := ARRAY[
        'CDQ', 'SJX', 'SJK', 'GHM',       'SB', 'JP', 'EJ', 'YX',
        'UP', 'YDYP', 'NCK', 'DKQ',       'LYQ', 'JHJ', 'WX', 'WXWK',
        'ZNSB', 'SH', 'LYEJ', 'CDB',
        'DFB', 'DCL', 'WBL', 'DSH',       'XCQ', 'DFS', 'JSQ', 'DYD',
        'DCF', 'TXD', 'DDYS', 'JFB',      'BX', 'XYJ', 'KT', 'DSJ',
        'TD', 'XDD', 'DP', 'SDT',
        'KQS', 'LC', 'KL', 'GZ',          'SP', 'BG', 'GZ', 'QKL',
        'DM', 'SYY', 'JY', 'SC',          'CNN', 'SN', 'NF', 'NL',
        'PJ', 'BJ', 'HJ', 'HJ',
        'XFS', 'MYL', 'YG', 'XYY',        'CZ', 'JZ', 'SJ', 'CFZ',
        'CG', 'CD', 'ZB', 'BXH',          'SNX', 'YJ', 'GG', 'SND',
        'TB', 'SZ', 'LJD', 'MB',
        'CS', 'JK', 'XK', 'MY',           'LYQ', 'BSQ', 'FY', 'ZZS',
        'TTZ', 'TWT', 'TK', 'TW',         'YDX', 'PX', 'LX', 'XDX',
        'BQM', 'MXM', 'WJ', 'ST',
        'ZXB', 'YZB', 'QB', 'JHB',        'BJB', 'BLT', 'FYZ', 'XF',
        'WJJ', 'DAH', 'WJD', 'ZLC',       'DSJ', 'JD', 'JS', 'JSQ',
        'DYJ', 'SZJ', 'DCJ', 'KQJ'];
    -- Six brands and six variants (the Standard column) per top class.
    brands text[] := ARRAY[
        '华为', '小米', '联想', '罗技', '绿联', '倍思',
        '美的', '格力', '海尔', '苏泊尔', '九阳', '飞利浦',
        '农夫山泉', '康师傅', '统一', '伊利', '蒙牛', '金龙鱼',
        '蓝月亮', '维达', '清风', '双立人', '天堂', '佳洁士',
        '李宁', '安踏', '海澜之家', '森马', '波司登', '回力',
        '得力', '晨光', '齐心', '真彩', '爱普生', '惠普'];
    brand_py text[] := ARRAY[
        'HW', 'XM', 'LX', 'LJ', 'LL', 'BS',
        'MD', 'GL', 'HE', 'SBE', 'JY', 'FLP',
        'NFSQ', 'KSF', 'TY', 'YL', 'MN', 'JLY',
        'LYL', 'WD', 'QF', 'SLR', 'TT', 'JJS',
        'LN', 'AT', 'HLZJ', 'SM', 'BSD', 'HL',
        'DL', 'CG', 'QX', 'ZC', 'APS', 'HP'];
    variants text[] := ARRAY[
        '20W', '1米', '黑色', '白色', '标准版', '升级版',
        '1.5升', '3升', '1200W', '2000W', '家用型', '商用型',
        '500毫升', '1升', '250克', '5千克', '整箱', '单瓶',
        '大号', '中号', '小号', '家庭装', '旅行装', '套装',
        'S码', 'M码', 'L码', 'XL码', '黑色', '灰色',
        '0.5毫米', 'A4', 'A5', '10只装', '蓝色', '红色'];
    variants_py text[] := ARRAY[
        '20W', '1M', 'HS', 'BS', 'BZB', 'SJB',
        '1.5S', '3S', '1200W', '2000W', 'JYX', 'SYX',
        '500HS', '1S', '250K', '5QK', 'ZX', 'DP',
        'DH', 'ZH', 'XH', 'JTZ', 'LXZ', 'TZ',
        'SM', 'MM', 'LM', 'XLM', 'HS', 'HS',
        '0.5MM', 'A4', 'A5', '10ZZ', 'LS', 'HS'];

    -- Client names: city + firm name + trade + form.
    cities    text[] := ARRAY['北京', '上海', '广州', '深圳', '杭州', '成都', '武汉', '南京', '西安', '重庆'];
    cities_py text[] := ARRAY['BJ', 'SH', 'GZ', 'SZ', 'HZ', 'CD', 'WH', 'NJ', 'XA', 'CQ'];
    firms     text[] := ARRAY['恒信', '永兴', '宏达', '华丰', '金源', '鑫盛', '瑞祥', '天成', '博远', '正泰', '汇通', '嘉禾'];
    firms_py  text[] := ARRAY['HX', 'YX', 'HD', 'HF', 'JY', 'XS', 'RX', 'TC', 'BY', 'ZT', 'HT', 'JH'];
    trades    text[] := ARRAY['商贸', '贸易', '电子', '食品', '百货', '科技'];
    trades_py text[] := ARRAY['SM', 'MY', 'DZ', 'SP', 'BH', 'KJ'];
    forms     text[] := ARRAY['有限公司', '商行', '批发部'];
    forms_py  text[] := ARRAY['YXGS', 'SH', 'PFB'];
    roads     text[] := ARRAY['人民路', '解放路', '建设路', '和平路', '中山路', '长江路'];

    -- People: surname + given name.
    surnames    text[] := ARRAY['王', '李', '张', '刘', '陈', '杨', '赵', '黄', '周', '吴'];
    surnames_py text[] := ARRAY['W', 'L', 'Z', 'L', 'C', 'Y', 'Z', 'H', 'Z', 'W'];
    given       text[] := ARRAY['晓明', '丽华', '建国', '秀英', '志强', '海燕', '俊杰', '雪梅'];
    given_py    text[] := ARRAY['XM', 'LH', 'JG', 'XY', 'ZQ', 'HY', 'JJ', 'XM'];

    ware_count   bigint := 300::bigint * scale;
    client_count bigint := 50::bigint * scale;
    t text;
BEGIN
    IF scale IS NULL OR scale < 1 THEN
        RAISE EXCEPTION 'demo_fill: scale must be 1 or more, not %', scale;
    END IF;

    TRUNCATE WareInfo, ClientInfo, PersonInfo, StockInfo, AreaInfo, BranchInfo, CompanyInfo,
             PositionInfo RESTART IDENTITY;

    ---- Wares
    -- Top classes: IndexID 1..6.
    INSERT INTO WareInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT g, demo_id(g), '00000', lpad(g::text, 2, '0'), top_names[g], top_names[g], top_py[g],
           g, g
    FROM generate_series(1, 6) AS g;

    -- Middle classes: IndexID 7..36.
    INSERT INTO WareInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT 7 + m, demo_id(m / 5 + 1) || demo_id(m % 5 + 1), demo_id(m / 5 + 1),
           lpad((m / 5 + 1)::text, 2, '0') || lpad((m % 5 + 1)::text, 2, '0'),
           mid_names[m + 1], mid_names[m + 1], mid_py[m + 1], m % 5 + 1, 7 + m
    FROM generate_series(0, 29) AS m;

    -- Leaf classes: IndexID 37..156.
    INSERT INTO WareInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT 37 + l, demo_id(l / 20 + 1) || demo_id(l / 4 % 5 + 1) || demo_id(l % 4 + 1),
           demo_id(l / 20 + 1) || demo_id(l / 4 % 5 + 1),
           lpad((l / 20 + 1)::text, 2, '0') || lpad((l / 4 % 5 + 1)::text, 2, '0')
               || lpad((l % 4 + 1)::text, 2, '0'),
           leaf_names[l + 1], leaf_names[l + 1], leaf_py[l + 1], l % 4 + 1, 37 + l
    FROM generate_series(0, 119) AS l;

    -- Wares: IndexID 157.. . Ware n sits in leaf (n * 7919) % 120, which visits every leaf once
    -- per 120 wares, so (n - 1) / 120 + 1 numbers the wares inside their leaf.
    INSERT INTO WareInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          Deleted, IsStop, OrderNo, UpdateFlag, Memo,
                          Standard, Model, UnitName, BarCode, RetailPrice, SalePrice, BuyPrice,
                          Brand)
    SELECT 156 + n, parent || demo_id(seq), parent, 'P' || lpad(n::text, 6, '0'),
           brands[b] || leaf_names[l + 1],
           brands[b] || ' ' || leaf_names[l + 1] || ' ' || variants[p],
           brand_py[b] || leaf_py[l + 1] || variants_py[p],
           (n % 50 = 17)::int, (n % 50 = 33)::int, seq, 156 + n,
           CASE WHEN n % 40 = 5 THEN '新品' ELSE '' END,
           variants[p], brand_py[b] || '-' || (100 + n * 7919 % 900)::text, mid_units[l / 4 + 1],
           CASE WHEN n % 10 = 0 THEN ''
                ELSE demo_ean13('69' || lpad((n * 104729 * 1299709 % 10000000000)::text, 10, '0')) END,
           round(buy * 1.5, 1), round(buy * 1.2, 2), buy, brands[b]
    FROM (
        SELECT n, l, seq, b, p,
               demo_id(l / 20 + 1) || demo_id(l / 4 % 5 + 1) || demo_id(l % 4 + 1) AS parent,
               round(((n * 7919 % 9901) + 99) / 100.0 * mid_price[l / 4 + 1], 2) AS buy
        FROM (
            SELECT n, (n * 7919 % 120)::int AS l, (n - 1) / 120 + 1 AS seq,
                   (n * 7919 % 120)::int / 20 * 6 + ((n * 31 + n / 120) % 6)::int + 1 AS b,
                   (n * 7919 % 120)::int / 20 * 6 + ((n * 17 + n / 7) % 6)::int + 1 AS p
            FROM generate_series(1::bigint, ware_count) AS n
        ) AS numbered
    ) AS w;

    ---- Clients: 批发客户 and 零售客户 hold customers, 供应商 suppliers; every 7th is both.
    INSERT INTO ClientInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            OrderNo, UpdateFlag, ClientType)
    VALUES (1, '00001', '00000', 'K01', '批发客户', '批发客户', 'PFKH', 1, 1, 1),
           (2, '00002', '00000', 'K02', '零售客户', '零售客户', 'LSKH', 2, 2, 1),
           (3, '00003', '00000', 'K03', '供应商',   '供应商',   'GYS',  3, 3, 2);

    INSERT INTO ClientInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            Deleted, OrderNo, UpdateFlag,
                            ClientType, Contact, Phone, Address, ApplyPriceMode)
    SELECT 3 + n, demo_id(c + 1) || demo_id(seq), demo_id(c + 1),
           CASE WHEN c = 2 THEN 'GY' ELSE 'KH' END || lpad(n::text, 5, '0'),
           firms[i / 10 % 12 + 1] || trades[i / 120 % 6 + 1],
           cities[i % 10 + 1] || firms[i / 10 % 12 + 1] || trades[i / 120 % 6 + 1]
               || forms[i / 720 % 3 + 1] || CASE WHEN i >= 2160 THEN (i / 2160 + 1)::text ELSE '' END,
           cities_py[i % 10 + 1] || firms_py[i / 10 % 12 + 1] || trades_py[i / 120 % 6 + 1]
               || forms_py[i / 720 % 3 + 1] || CASE WHEN i >= 2160 THEN (i / 2160 + 1)::text ELSE '' END,
           (n % 50 = 29)::int, seq, 3 + n,
           CASE WHEN n % 7 = 0 THEN 3 WHEN c = 2 THEN 2 ELSE 1 END,
           surnames[n * 7 % 10 + 1] || given[n * 3 % 8 + 1],
           '13' || lpad((n * 7919 * 13 % 1000000000)::text, 9, '0'),
           cities[i % 10 + 1] || '市' || roads[n % 6 + 1] || (n % 200 + 1)::text || '号',
           (n % 3)::int
    FROM (
        SELECT n, n - 1 AS i, ((n - 1) % 3)::int AS c, (n - 1) / 3 + 1 AS seq
        FROM generate_series(1::bigint, client_count) AS n
    ) AS k;

    ---- Staff: 12 in 销售部, 8 in 仓储部.
    INSERT INTO PersonInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            OrderNo, UpdateFlag)
    VALUES (1, '00001', '00000', 'BM01', '销售部', '销售部', 'XSB', 1, 1),
           (2, '00002', '00000', 'BM02', '仓储部', '仓储部', 'CCB', 2, 2);

    INSERT INTO PersonInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            OrderNo, UpdateFlag, CompanyID, Phone, DepartmentID)
    SELECT 2 + n, dept || demo_id(seq), dept, 'YG' || lpad(n::text, 3, '0'),
           surnames[i % 10 + 1] || given[(i * 3 + i / 10) % 8 + 1],
           surnames[i % 10 + 1] || given[(i * 3 + i / 10) % 8 + 1],
           surnames_py[i % 10 + 1] || given_py[(i * 3 + i / 10) % 8 + 1],
           seq, 2 + n, '00001', '139' || lpad((n * 7919 * 7 % 100000000)::text, 8, '0'), dept
    FROM (
        SELECT n, n - 1 AS i,
               CASE WHEN n <= 12 THEN '00001' ELSE '00002' END AS dept,
               CASE WHEN n <= 12 THEN n ELSE n - 12 END AS seq
        FROM generate_series(1, 20) AS n
    ) AS s;

    ---- Stocks, each run by one of the 仓储部 people; positions in the main stock.
    INSERT INTO StockInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                           OrderNo, UpdateFlag, Address, Manager)
    SELECT v.n, demo_id(v.n), '00000', 'CK' || lpad(v.n::text, 2, '0'), v.name, v.name, v.py,
           v.n, v.n, v.address, p.LongName
    FROM (VALUES (1, '总仓',   'ZC',  '上海市浦东新区金桥路88号'),
                 (2, '门店一', 'MDY', '上海市徐汇区漕溪北路18号'),
                 (3, '门店二', 'MDE', '上海市静安区南京西路266号'),
                 (4, '退货仓', 'THC', '上海市浦东新区金桥路90号'))
             AS v (n, name, py, address)
    JOIN PersonInfo AS p ON p.IndexID = 14 + v.n;

    INSERT INTO PositionInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                              OrderNo, UpdateFlag, StockID)
    SELECT v.n, demo_id(v.n), '00000', v.code, v.name, '总仓' || v.name, 'ZC' || v.py,
           v.n, v.n, '00001'
    FROM (VALUES (1, 'A-01', 'A区1号架', 'AQ1HJ'),
                 (2, 'A-02', 'A区2号架', 'AQ2HJ'),
                 (3, 'B-01', 'B区1号架', 'BQ1HJ'),
                 (4, 'B-02', 'B区2号架', 'BQ2HJ'))
             AS v (n, code, name, py);

    ---- Areas: four regions and their provinces.
    INSERT INTO AreaInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT v.n, v.self_id, v.parent_id, v.code, v.name, v.name, v.py, v.ord, v.n
    FROM (VALUES ( 1, '00001',      '00000', 'HD',   '华东', 'HD', 1),
                 ( 2, '00002',      '00000', 'HN',   '华南', 'HN', 2),
                 ( 3, '00003',      '00000', 'HB',   '华北', 'HB', 3),
                 ( 4, '00004',      '00000', 'XN',   '西南', 'XN', 4),
                 ( 5, '0000100001', '00001', 'HD01', '上海', 'SH', 1),
                 ( 6, '0000100002', '00001', 'HD02', '江苏', 'JS', 2),
                 ( 7, '0000100003', '00001', 'HD03', '浙江', 'ZJ', 3),
                 ( 8, '0000200001', '00002', 'HN01', '广东', 'GD', 1),
                 ( 9, '0000200002', '00002', 'HN02', '福建', 'FJ', 2),
                 (10, '0000300001', '00003', 'HB01', '北京', 'BJ', 1),
                 (11, '0000300002', '00003', 'HB02', '天津', 'TJ', 2),
                 (12, '0000400001', '00004', 'XN01', '四川', 'SC', 1),
                 (13, '0000400002', '00004', 'XN02', '重庆', 'CQ', 2))
             AS v (n, self_id, parent_id, code, name, py, ord);

    ---- Branches and the company.
    INSERT INTO BranchInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            OrderNo, UpdateFlag)
    SELECT v.n, demo_id(v.n), '00000', 'FZ' || lpad(v.n::text, 2, '0'), v.name, v.name, v.py,
           v.n, v.n
    FROM (VALUES (1, '总部', 'ZB'), (2, '华东分部', 'HDFB'), (3, '华南分部', 'HNFB'))
             AS v (n, name, py);

    INSERT INTO CompanyInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                             OrderNo, UpdateFlag, Address)
    VALUES (1, '00001', '00000', 'GS01', '演示商贸', '演示商贸有限公司', 'YSSMYXGS', 1, 1,
            '上海市浦东新区世纪大道100号');

    ---- Class sizes, and the next IndexID after the rows given here.
    FOREACH t IN ARRAY ARRAY['wareinfo', 'clientinfo', 'personinfo', 'stockinfo', 'areainfo',
                             'branchinfo', 'companyinfo', 'positioninfo'] LOOP
        EXECUTE format('UPDATE %1$I AS p SET NodeSum = c.n
                        FROM (SELECT ParentID, count(*) AS n FROM %1$I GROUP BY ParentID) AS c
                        WHERE c.ParentID = p.SelfID', t);
        EXECUTE format('SELECT setval(pg_get_serial_sequence(%1$L, ''indexid''),
                                      coalesce(max(IndexID), 0) + 1, false) FROM %1$I', t);
        table_name := t;
        EXECUTE format('SELECT count(*) FROM %I', t) INTO row_count;
        RETURN NEXT;
    END LOOP;
END
$fill$;
